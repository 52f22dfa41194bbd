#pragma once
// The ZModem progress window and the user interface of transfers: the
// window paints the figures the engine gives it and reports its Cancel
// button; TZModemDialogs creates such windows and asks which files to
// upload. The ui layer installs one TZModemDialogs on the connection at
// start-up; neither class knows the main window.

#include "zmodem/zstatus.h"

#include <QDialog>
#include <QPointer>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace trevant {

class Tzstatfrm : public QDialog, public TZStatusView
{
    Q_OBJECT
public:
    // parent: the window it stays in front of (none: a window of its own).
    explicit Tzstatfrm(QWidget *parent = nullptr);

    // TZStatusView
    void ShowFigures(const TZFigures &f) override;
    void Show() override;
    void Close() override;
    bool IsVisible() const override { return isVisible(); }

    QGroupBox *FileGroup = nullptr;
    QLabel *psLabel3 = nullptr, *psFileName = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *psLabel10 = nullptr, *psThroughput = nullptr, *lblrxbyte = nullptr;
    QProgressBar *pbRxByte = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *psLabel22 = nullptr, *psStatusMsg = nullptr;
    QPushButton *psCancel = nullptr;

protected:
    // Escape and the close button act as Cancel.
    void reject() override;

private:
    void psCancelClick();
    bool finished = false;
};

class TZModemDialogs : public QObject, public TZModemUi
{
public:
    // dialogParent: the window the progress windows and the file dialog
    // belong to.
    explicit TZModemDialogs(QWidget *dialogParent);

    std::unique_ptr<TZStatusView> CreateStatusView() override;
    QStringList ChooseUploadFiles() override;
    void TransferEnded(const QString &status, bool failed) override;

    // Told how each transfer ended, in words for the status bar: a window
    // that closes on success would otherwise leave no trace of where a
    // download went.
    std::function<void(const QString &)> OnEnded;

private:
    QPointer<QWidget> dialogParent;
    QString lastFolder;
};

} // namespace trevant
