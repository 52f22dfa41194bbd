#pragma once
// The main window: owns the terminal, the six pages, the status bar and the
// program's shared data (site, BBS state, capture text, flags), and runs
// start-up and exit. The subsystems do their work in their own classes;
// this window wires them together and stays thin.

#include "app/bbsstate.h"
#include "app/cmdline.h"
#include "app/formstorage.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QVBoxLayout;

namespace trevant {

class TEmulVT;

class TTrevant : public QMainWindow
{
    Q_OBJECT
public:
    // args as the program received them, args[0] being the program.
    explicit TTrevant(const QStringList &args, QWidget *parent = nullptr);
    ~TTrevant() override;

    // --- the shared data of the window (read and written by the subsystems)
    QString SiteAddr;
    QString SitePort = QStringLiteral("23");
    QString SiteWWW;
    QString SiteImgUpload;
    bool SiteUseSSH = false;
    QList<QByteArray> HTMLBtnList, LBBtnList, HTMLTagList;
    QString AppPath;
    QPoint DownPos, UpPos;
    QList<QPlainTextEdit *> SettingMemos;
    bool PageShown = false;
    int8_t BBSState = stNone;
    uint8_t NoticeKind = 0;
    QByteArray CaptureText;

    // --- the flags the subsystems share
    int HoverRow = -1;
    bool Downloading = false;
    bool HTMLArticle = false;
    bool AutoConnect = false;
    bool ScreenReady = false;

    // --- components
    TEmulVT *Terminal = nullptr;
    QTabWidget *PageSet = nullptr;
    QWidget *AnsiTab = nullptr, *TextTab = nullptr, *HTMLTab = nullptr, *EditTab = nullptr,
            *SettingITab = nullptr, *SettingIITab = nullptr;
    QLabel *StatusPanels[3] = {};

    void SetStatusText(int panel, const QString &text);
    QString StatusText(int panel) const;
    // Shows the state's status text in panel 2.
    void ShowBBSState(int8_t state);

    // Whether the terminal has a live session. The terminal session is not
    // built yet: until then there is never one.
    bool TerminalConnected() const;

    TFormStorage FormStorage1;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildPages();
    void BuildStatusBar();
    void SetupTerminal();
    void FormCreate(const QStringList &args);
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void ApplyStoredSettings();
    void StoreSettings();
};

} // namespace trevant
