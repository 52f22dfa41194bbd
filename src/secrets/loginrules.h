#pragma once
// The rules of the automatic login: what to type, read from the screen
// once the BBS has gone quiet after a block.
//
// A login walks through these phases, once per session and never back:
//   WaitAccount   the account prompt on the cursor's row: type the name
//   SentAccount   the password prompt: type the password; another screen
//                 (an account without a password): press the key
//   SentPassword  a screen after the login: press the key that continues
//   Pressing      each further quiet screen short of the main menu: press
//                 it again, at most MaxKeyPresses times in all
// The main menu on the top row ends the walk (Done) from any phase. A
// prompt asked again on a row below the one answered means the BBS refused
// the answer: the walk stops (Failed) and types nothing more, so a wrong
// password is tried exactly once. The user's own typing ends it too.
//
// Two things look like a new screen and are not: the row just answered
// (the BBS echoing the name, or stars, after the prompt) and a blank row
// under the cursor (the echo's line end, before the next prompt arrives).
// Both are waited out; a key is pressed only on a screen with text where
// the cursor stands.
//
// Prompts and the main menu's keywords are GBK bytes, matched anywhere in
// the row as it stands (escape sequences are not part of a row's text).

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace trevant {

// The prompts of the BBS's login, as data: a site may name its own.
struct TLoginPrompts {
    QList<QByteArray> Account;  // "请输入帐号"
    QList<QByteArray> Password; // "请输入密码"

    // The Firebird family's.
    static TLoginPrompts Defaults();
    // These prompts with each non-empty one of the site's taking the place
    // of the list it belongs to.
    TLoginPrompts WithSiteOwn(const QByteArray &account, const QByteArray &password) const;
};

// The rows of the screen the rules read.
struct TLoginScreen {
    QByteArrayView CursorRow; // the row the cursor stands on
    int CursorRowIndex = 0;   // its number, 0 the top
    QByteArrayView Top;       // row 0
};

enum class TLoginPhase { Off, WaitAccount, SentAccount, SentPassword, Pressing, Done, Failed };
enum class TLoginAction { None, SendAccount, SendPassword, PressKey };
enum class TLoginFault { None, AccountRefused, PasswordRefused, NoMainMenu };

class TLoginRules
{
public:
    // Key presses after the login before the walk gives up on the main menu.
    static constexpr int MaxKeyPresses = 6;

    TLoginRules() = default;
    TLoginRules(TLoginPrompts prompts, QList<QByteArray> mainMenu)
        : prompts(std::move(prompts)), mainMenu(std::move(mainMenu))
    {
    }

    // A new session: the walk waits for the account prompt.
    void Start();
    // The walk ends without a fault (the user typed, the session closed).
    void Stop();
    // The screen after the BBS went quiet: what to type now.
    TLoginAction Step(const TLoginScreen &screen);

    TLoginPhase Phase() const { return phase; }
    TLoginFault Fault() const { return fault; }
    bool Running() const
    {
        return phase != TLoginPhase::Off && phase != TLoginPhase::Done && phase != TLoginPhase::Failed;
    }
    int KeyPresses() const { return presses; }

private:
    TLoginAction fail(TLoginFault why);
    TLoginAction press();

    TLoginPrompts prompts = TLoginPrompts::Defaults();
    QList<QByteArray> mainMenu;
    TLoginPhase phase = TLoginPhase::Off;
    TLoginFault fault = TLoginFault::None;
    int presses = 0;
    int answeredRow = -1; // where the last prompt was answered
};

// The first of the words found in the text; false when none is.
bool HasAnyOf(QByteArrayView text, const QList<QByteArray> &words);

} // namespace trevant
