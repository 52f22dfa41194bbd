// The automatic login's rules: the recorded login of a real BBS, then the
// cases that must not type the wrong thing or loop.

#include "secrets/loginrules.h"
#include "secrets/proxysecrets.h"
#include "session/screenkeywords.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace trevant;

namespace {

QByteArray G(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

const QByteArray MainMenu = G("主选单");

TLoginRules rules(TLoginPrompts prompts = TLoginPrompts::Defaults())
{
    TLoginRules r(std::move(prompts), {MainMenu});
    r.Start();
    return r;
}

// One quiet screen: the cursor's row (its number and text) and the top row.
struct Quiet {
    int row;
    const char *cursorRow;
    const char *top = "";
};

TLoginAction step(TLoginRules &r, const Quiet &q)
{
    const QByteArray row = G(q.cursorRow), top = G(q.top);
    return r.Step({row, q.row, top});
}

} // namespace

// The recorded walk's login, as the screens stood when the server went
// quiet: the account, the password, one key for the notice, the main menu.
TEST(LoginRulesTest, RecordedLoginOfARealServer)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    TTermScreen screen;
    screen.SetHostRows(24);
    TLoginRules r = rules();
    QList<TLoginAction> actions;
    for (const char *step : {"01-connect-login-screen", "02-userid", "03-password-login-notice", "04-main-menu"}) {
        QFile f(dir.filePath(QString::fromLatin1(step) + ".raw"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << step;
        const QByteArray bytes = f.readAll();
        screen.WriteBuffer(bytes.constData(), bytes.size());
        const int row = screen.CursorRow();
        actions << r.Step({QByteArrayView(screen.GetLines(row)->text()), row,
                           QByteArrayView(screen.GetLines(0)->text())});
    }
    EXPECT_EQ(actions, (QList<TLoginAction>{TLoginAction::SendAccount, TLoginAction::SendPassword,
                                            TLoginAction::PressKey, TLoginAction::None}));
    EXPECT_EQ(r.Phase(), TLoginPhase::Done);
    EXPECT_EQ(r.KeyPresses(), 1);
}

// Sequences of quiet screens and what each makes the rules do; after the
// last, the phase and the fault.
TEST(LoginRulesTest, Walks)
{
    using A = TLoginAction;
    struct Case {
        const char *what;
        QList<Quiet> screens;
        QList<A> actions;
        TLoginPhase phase;
        TLoginFault fault = TLoginFault::None;
    };
    const Quiet account{3, "请输入帐号(试用请输入'guest'): "};
    const Quiet echoed{3, "请输入帐号(试用请输入'guest'): trevant"};
    const Quiet password{4, "请输入密码: "};
    const Quiet blank{5, "   "};
    const Quiet notice{23, "请按 ◆Enter◆ 继续"};
    const Quiet menu{10, "  (G)oodbye", "主选单"};
    const Case cases[] = {
        {"the usual login", {account, password, notice, notice, menu},
         {A::SendAccount, A::SendPassword, A::PressKey, A::PressKey, A::None}, TLoginPhase::Done},
        {"a welcome screen before the prompt is waited out", {notice, account},
         {A::None, A::SendAccount}, TLoginPhase::SentAccount},
        {"the echo of the name and a bare line end are no new screens",
         {account, echoed, blank, password}, {A::SendAccount, A::None, A::None, A::SendPassword},
         TLoginPhase::SentPassword},
        {"the stars after the password are its echo", {account, password, {4, "请输入密码: ****"}},
         {A::SendAccount, A::SendPassword, A::None}, TLoginPhase::SentPassword},
        {"a wrong password: the account asked again below, once only",
         {account, password, {6, "请输入帐号: "}, {8, "请输入帐号: "}, {9, "请输入密码: "}},
         {A::SendAccount, A::SendPassword, A::None, A::None, A::None}, TLoginPhase::Failed,
         TLoginFault::PasswordRefused},
        {"the password asked again", {account, password, {6, "请输入密码: "}},
         {A::SendAccount, A::SendPassword, A::None}, TLoginPhase::Failed, TLoginFault::PasswordRefused},
        {"the name refused", {account, {5, "请输入帐号: "}}, {A::SendAccount, A::None},
         TLoginPhase::Failed, TLoginFault::AccountRefused},
        {"an account without a password goes on with keys", {account, notice, menu},
         {A::SendAccount, A::PressKey, A::None}, TLoginPhase::Done},
        {"already at the main menu", {menu, account}, {A::None, A::None}, TLoginPhase::Done},
        {"no main menu after the most key presses",
         {account, password, notice, notice, notice, notice, notice, notice, notice, notice},
         {A::SendAccount, A::SendPassword, A::PressKey, A::PressKey, A::PressKey, A::PressKey,
          A::PressKey, A::PressKey, A::None, A::None},
         TLoginPhase::Failed, TLoginFault::NoMainMenu},
    };
    for (const Case &c : cases) {
        TLoginRules r = rules();
        QList<A> actions;
        for (const Quiet &q : c.screens)
            actions << step(r, q);
        EXPECT_EQ(actions, c.actions) << c.what;
        EXPECT_EQ(r.Phase(), c.phase) << c.what;
        EXPECT_EQ(r.Fault(), c.fault) << c.what;
    }
}

// Another BBS's prompts, given for the site, replace the family's; the
// user's typing hands the login over for good.
TEST(LoginRulesTest, SitePromptsAndTheUserTakingOver)
{
    TLoginRules r = rules(TLoginPrompts::Defaults().WithSiteOwn("Login:", ""));
    EXPECT_EQ(step(r, {3, "请输入帐号: "}), TLoginAction::None);
    EXPECT_EQ(step(r, {3, "Login: "}), TLoginAction::SendAccount);
    EXPECT_EQ(step(r, {4, "请输入密码: "}), TLoginAction::SendPassword);

    TLoginRules own = rules();
    own.Stop();
    EXPECT_EQ(own.Phase(), TLoginPhase::Off);
    EXPECT_EQ(step(own, {3, "请输入帐号: "}), TLoginAction::None);
    TLoginRules off; // never started: a site without an account
    EXPECT_EQ(step(off, {3, "请输入帐号: "}), TLoginAction::None);
}

// The prompts are lines of the keyword file, like the keywords.
TEST(LoginRulesTest, PromptsFromTheKeywordFile)
{
    const TScreenKeywords &d = TScreenKeywords::Defaults();
    EXPECT_EQ(d.AccountPrompts, QList<QByteArray>{G("请输入帐号")});
    EXPECT_EQ(d.PasswordPrompts, QList<QByteArray>{G("请输入密码")});
    const TKeywordFileResult r = ParseScreenKeywords(
        "account-prompt=Login:\naccount-prompt=" + G("帐号") + "\npassword-prompt=Password:\n");
    EXPECT_TRUE(r.Message.isEmpty()) << r.Message.toStdString();
    EXPECT_EQ(r.Keywords.AccountPrompts, (QList<QByteArray>{"Login:", G("帐号")}));
    EXPECT_EQ(r.Keywords.PasswordPrompts, QList<QByteArray>{"Password:"});
    EXPECT_EQ(r.Keywords.Words, d.Words);
    const TKeywordFileResult shipped = LoadScreenKeywords(TREVANT_SOURCE_DIR "/data/ScreenKeywords.txt");
    EXPECT_EQ(shipped.Keywords.AccountPrompts, d.AccountPrompts);
    EXPECT_EQ(shipped.Keywords.PasswordPrompts, d.PasswordPrompts);
}

TEST(ProxySecretsTest, PasswordPartOfAProxyText)
{
    struct Case {
        const char *text, *password, *withSecret;
    };
    const Case cases[] = {
        {"socks5://ann:s3cret@proxy:1080", "s3cret", "socks5://ann:s3cret@proxy:1080"},
        {"socks5://ann:p%40ss@proxy:1080", "p%40ss", "socks5://ann:p%40ss@proxy:1080"},
        {"http://ann@proxy", "", "http://ann:pw@proxy"},
        {"http://proxy:8080", "", "http://proxy:8080"},
        {"", "", ""},
        {"ann:pw@proxy", "", "ann:pw@proxy"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProxyPasswordPart(c.text), c.password) << c.text;
        EXPECT_EQ(ProxyWithPasswordPart(c.text, "pw"), c.withSecret) << c.text;
    }
}
