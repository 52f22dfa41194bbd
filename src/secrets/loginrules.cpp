/*
 * Implements the login walk's step function and its prompt lists. Step runs once per quiet screen:
 * it checks the top row for the main menu first, waits out blank or already-answered cursor rows,
 * classifies the cursor row, and lets the current phase pick the action. fail and press are the
 * only ways into Failed and Pressing, and Start resets every per-session field.
 */
#include "secrets/loginrules.h"

#include <cstring>

namespace trevant {

TLoginPrompts TLoginPrompts::Defaults()
{
    TLoginPrompts p;
    p.Account = {QByteArray("\xC7\xEB\xCA\xE4\xC8\xEB\xD5\xCA\xBA\xC5")};  // 请输入帐号
    p.Password = {QByteArray("\xC7\xEB\xCA\xE4\xC8\xEB\xC3\xDC\xC2\xEB")}; // 请输入密码
    return p;
}

TLoginPrompts TLoginPrompts::WithSiteOwn(const QByteArray &account, const QByteArray &password) const
{
    TLoginPrompts p = *this;
    if (!account.isEmpty())
        p.Account = {account};
    if (!password.isEmpty())
        p.Password = {password};
    return p;
}

// Empty words are skipped because memmem would find one in any text.
bool HasAnyOf(QByteArrayView text, const QList<QByteArray> &words)
{
    for (const QByteArray &w : words)
        if (!w.isEmpty() && text.size() >= w.size()
            && memmem(text.data(), size_t(text.size()), w.data(), size_t(w.size())) != nullptr)
            return true;
    return false;
}

void TLoginRules::Start()
{
    phase = TLoginPhase::WaitAccount;
    fault = TLoginFault::None;
    presses = 0;
    answeredRow = -1;
}

void TLoginRules::Stop()
{
    // Only a running walk is switched Off, so Done or Failed, with its fault, stays readable
    // afterwards.
    if (Running())
        phase = TLoginPhase::Off;
}

TLoginAction TLoginRules::fail(TLoginFault why)
{
    phase = TLoginPhase::Failed;
    fault = why;
    return TLoginAction::None;
}

TLoginAction TLoginRules::press()
{
    // With MaxKeyPresses at 6, the seventh screen short of the main menu fails with NoMainMenu
    // instead of pressing the key.
    if (presses >= MaxKeyPresses)
        return fail(TLoginFault::NoMainMenu);
    ++presses;
    phase = TLoginPhase::Pressing;
    return TLoginAction::PressKey;
}

TLoginAction TLoginRules::Step(const TLoginScreen &screen)
{
    if (!Running())
        return TLoginAction::None;
    if (HasAnyOf(screen.Top, mainMenu)) {
        phase = TLoginPhase::Done;
        return TLoginAction::None;
    }
    if (screen.CursorRow.trimmed().isEmpty() || screen.CursorRowIndex == answeredRow)
        return TLoginAction::None;
    const bool askAccount = HasAnyOf(screen.CursorRow, prompts.Account);
    // A row that matches both lists counts only as an account prompt.
    const bool askPassword = !askAccount && HasAnyOf(screen.CursorRow, prompts.Password);
    if (askAccount || askPassword)
        answeredRow = screen.CursorRowIndex;
    switch (phase) {
    case TLoginPhase::WaitAccount:
        if (!askAccount) {
            // A password prompt here is ignored, and its row is not remembered.
            answeredRow = -1;
            return TLoginAction::None; // a welcome screen: the BBS goes on by itself
        }
        phase = TLoginPhase::SentAccount;
        return TLoginAction::SendAccount;
    case TLoginPhase::SentAccount:
        if (askAccount)
            return fail(TLoginFault::AccountRefused);
        if (askPassword) {
            phase = TLoginPhase::SentPassword;
            return TLoginAction::SendPassword;
        }
        return press();
    case TLoginPhase::SentPassword:
    case TLoginPhase::Pressing:
        if (askAccount || askPassword)
            return fail(TLoginFault::PasswordRefused);
        return press();
    default:
        return TLoginAction::None;
    }
}

} // namespace trevant
