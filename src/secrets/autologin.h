#pragma once
// The automatic login of a site from the address book that names an
// account: follows the BBS's screens (loginrules.h) while the session
// opens, types the account and its password (read from the keyring at the
// password prompt, or asked of the user where the keyring has none or
// cannot be reached), and presses Enter through the screens after the
// login up to the main menu. Acts only once the BBS has been quiet for a
// moment, so that a screen is read whole. Stops for good, with a word in
// the status bar, when the BBS refuses the name or the password.

#include "secrets/keyring.h"
#include "secrets/loginrules.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

namespace trevant {

struct TSessionState;
struct TScreenKeywords;
class TTnEmulVT;
class TWindowActions;

class TAutoLogin : public QObject
{
    Q_OBJECT
public:
    // Silence that makes a screen whole.
    static constexpr int QuietMs = 300;

    TAutoLogin(TSessionState &state, TTnEmulVT &term, TWindowActions &window,
               const TKeyring &keyring, QObject *parent = nullptr);

    // The screen keywords in use (the main menu's, and the default prompts).
    std::function<const TScreenKeywords &()> Keywords;
    // Asks the user for the password, saying why; false when cancelled.
    // By default a password dialog over the window.
    std::function<bool(const QString &why, QString *password)> AskPassword;

    // The session events.
    void SessionConnected();
    void DataArrived();
    void SessionClosed();
    // The user typed on the terminal: the login is theirs from now on.
    void UserTyped();

    const TLoginRules &Rules() const { return rules; }

private:
    void screenQuiet();
    bool sendPassword();
    void report(const QString &text);

    TSessionState &state;
    TTnEmulVT &term;
    TWindowActions &w;
    const TKeyring &keyring;
    TLoginRules rules;
    QTimer *quiet = nullptr;
    bool busy = false;
};

} // namespace trevant
