#pragma once
// The address-book dialog: the sites by name on the left, the chosen
// site's fields on the right, and Update, add, delete, Connect and Cancel.
// Update, add and delete write the book to its file at once. Connect hands
// the site to the session (or, while a session is open,
// offers to open it in a second program window); the dialog's Tag tells
// the caller whether a site was chosen for this window.

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace trevant {

class TAddressBook;
class TWindowActions;
struct TSessionState;

class TwdAddress : public QDialog
{
    Q_OBJECT
public:
    TwdAddress(TAddressBook &book, TSessionState &state, TWindowActions &window,
               QWidget *parent = nullptr);

    // 1 when Connect chose a site for this window, 0 otherwise.
    int Tag = 0;
    // Whether this window has a session open now.
    std::function<bool()> IsOnline = [] { return false; };
    // Starts a program detached; by default a new process of its own.
    std::function<bool(const QString &program, const QStringList &arguments)> StartProgram;

    QListWidget *lbAddressBook = nullptr;
    QLineEdit *edBBSName = nullptr, *edBBSAddr = nullptr, *edBBSPort = nullptr,
              *edBBSWWW = nullptr, *edBBSImgUpload = nullptr, *edBBSProxy = nullptr;
    QCheckBox *isSSH = nullptr;
    QPushButton *UpdateButton = nullptr;
    QToolButton *AddButton = nullptr, *DeleteButton = nullptr; // "+" and "×"
    QPushButton *ConnectButton = nullptr, *CancelButton = nullptr;

    void lbAddressBookClick();
    void UpdateClick();
    void AddClick();
    void DeleteClick();
    void ConnectClick();
    void CancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void isSSHClick(bool checked);
    // Every change is written at once; a failure is shown with its reason.
    void saveBook();

    TAddressBook &book;
    TSessionState &state;
    TWindowActions &window;
};

} // namespace trevant
