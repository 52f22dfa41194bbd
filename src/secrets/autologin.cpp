/*
 * Automatic login for one session. SessionConnected builds login rules from the default prompt
 * keywords plus the site's own prompts, and starts them. Each DataArrived restarts a single-shot
 * quiet timer. When output has paused for QuietMs, screenQuiet passes the cursor row's text, its
 * index and the top row's text to the rules. It then sends the account, the password or Enter as
 * the rules ask, and reports the resulting phase on status field 1. UserTyped and SessionClosed
 * stop the rules. The busy flag covers sendPassword, which may open a modal dialog.
 */
#include "secrets/autologin.h"

#include "session/screenkeywords.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <cstring>

namespace trevant {

TAutoLogin::TAutoLogin(TSessionState &state, TTnEmulVT &term, TWindowActions &window,
                       const TKeyring &keyring, QObject *parent)
    : QObject(parent), state(state), term(term), w(window), keyring(keyring)
{
    // Keywords and AskPassword are replaceable function members; these defaults use the built-in
    // keyword set and a modal password dialog naming login@address.
    Keywords = []() -> const TScreenKeywords & { return TScreenKeywords::Defaults(); };
    AskPassword = [this](const QString &why, QString *password) {
        bool ok = false;
        const QString site = this->state.SiteLogin + QLatin1Char('@') + this->state.SiteAddr;
        *password = QInputDialog::getText(w.DialogParent(), QStringLiteral("Trevant"),
                                          why + QStringLiteral("\n\n%1 的密码：").arg(site),
                                          QLineEdit::Password, QString(), &ok);
        return ok;
    };
    // Single-shot and restarted by every DataArrived, so it fires only once the host has sent
    // nothing for QuietMs, when the screen is likely to be settled at a prompt.
    quiet = new QTimer(this);
    quiet->setSingleShot(true);
    quiet->setInterval(QuietMs);
    connect(quiet, &QTimer::timeout, this, &TAutoLogin::screenQuiet);
}

void TAutoLogin::SessionConnected()
{
    // Stopping first means a reconnect starts the walk from scratch. With no saved login, or a
    // terminal error, the rules stay stopped and nothing is sent.
    rules.Stop();
    if (state.SiteLogin.isEmpty() || term.Error != 0)
        return;
    const TScreenKeywords &k = Keywords();
    rules = TLoginRules(TLoginPrompts{k.AccountPrompts, k.PasswordPrompts}.WithSiteOwn(
                            state.SiteAccountPrompt, state.SitePasswordPrompt),
                        k[skMainMenu]);
    rules.Start();
    w.SetStatusText(1, QStringLiteral("自动登录：等待登录提示…"));
}

void TAutoLogin::DataArrived()
{
    // Data that arrives while the rules are stopped does not arm the timer, so a finished or
    // cancelled login stays idle.
    if (rules.Running())
        quiet->start();
}

void TAutoLogin::SessionClosed()
{
    quiet->stop();
    rules.Stop();
}

void TAutoLogin::UserTyped()
{
    // Keys the walk sends itself do not pass here; only the user's do.
    if (busy || !rules.Running())
        return;
    quiet->stop();
    rules.Stop();
    w.SetStatusText(1, QStringLiteral("自动登录已停止：改由您自己登录"));
}

void TAutoLogin::report(const QString &text)
{
    w.SetStatusText(1, text);
}

void TAutoLogin::screenQuiet()
{
    // The event loop can run the timer while sendPassword's dialog is open (busy), or after the
    // link has dropped; both cases skip the step.
    if (busy || !rules.Running() || !term.IsConnected())
        return;
    const TTermScreen &screen = *term.GetScreen();
    const int row = screen.CursorRow();
    const auto text = [&screen](int r) {
        const char *t = screen.GetLines(r)->text();
        // strlen means each row's text runs only to its first NUL byte.
        return QByteArrayView(t, qsizetype(std::strlen(t)));
    };
    const TLoginAction action = rules.Step({text(row), row, text(0)});
    switch (action) {
    case TLoginAction::SendAccount:
        term.SendStr(gbk::encode(state.SiteLogin) + '\r');
        report(QStringLiteral("自动登录：已输入帐号 %1").arg(state.SiteLogin));
        break;
    case TLoginAction::SendPassword:
        if (sendPassword())
            report(QStringLiteral("自动登录：已输入密码"));
        break;
    case TLoginAction::PressKey:
        term.SendStr("\r");
        break;
    case TLoginAction::None:
        break;
    }
    // The phase is read after the action, so a step that both sends a key and finishes the walk
    // reports both.
    switch (rules.Phase()) {
    case TLoginPhase::Done:
        report(QStringLiteral("自动登录完成"));
        break;
    case TLoginPhase::Failed:
        w.Beep();
        switch (rules.Fault()) {
        case TLoginFault::AccountRefused:
            report(QStringLiteral("自动登录失败：站点不接受帐号 %1（未再重试）").arg(state.SiteLogin));
            break;
        case TLoginFault::PasswordRefused:
            report(QStringLiteral("自动登录失败：密码错误（只试了一次，未再重试），请在地址簿中更正密码"));
            break;
        default:
            report(QStringLiteral("自动登录停止：按键 %1 次后仍未到达主选单")
                       .arg(TLoginRules::MaxKeyPresses));
            break;
        }
        break;
    default:
        break;
    }
}

bool TAutoLogin::sendPassword()
{
    // busy spans the keyring read and the possibly modal dialog, so screenQuiet and UserTyped do
    // nothing meanwhile.
    busy = true;
    QString password, why;
    const TKeyring::TResult found = keyring.Read(
        TKeyring::SiteKey(state.SiteAddr, state.SitePort, state.SiteLogin), &password, &why);
    bool ok = found == TKeyring::Found;
    if (!ok) {
        const QString reason = found == TKeyring::NotFound
            ? QStringLiteral("桌面密钥环中没有保存此站点的密码。")
            : QStringLiteral("无法使用桌面密钥环（%1），密码不会被保存，每次连接时询问。").arg(why);
        ok = AskPassword(reason, &password);
    }
    busy = false;
    // The connection can close while the dialog is open, so it is checked again before sending. A
    // cancelled dialog also stops the rules and leaves the password to the user.
    if (!ok || !term.IsConnected()) {
        rules.Stop();
        report(QStringLiteral("自动登录已取消：请自己输入密码"));
        return false;
    }
    term.SendStr(gbk::encode(password) + '\r');
    // Overwrites this local QString's characters once the encoded copy has been sent.
    password.fill(QLatin1Char(' '));
    return true;
}

} // namespace trevant
