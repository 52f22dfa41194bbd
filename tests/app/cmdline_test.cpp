// The command line and the data folder.

#include "app/apppath.h"
#include "session/bbsstate.h"
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace trevant;

// Each row gives an argument list and the address, port and auto-connect flag ReadCommandLine must
// leave. The rows show that -a/-A and -p/-P take the next token even when it looks like an option,
// that a later -a replaces an earlier one, and that a plain site or telnet URL fills the address,
// with port 23 when none is given.
TEST(CommandLineTest, Table)
{
    // One table row: the argv-style input followed by the expected results.
    struct Case {
        QStringList args;
        QString addr, port;
        bool autoConnect;
    } cases[] = {
        {{"trevant"}, "", "23", false},
        {{"trevant", "-a", "bbs.example.org", "-p", "2323"}, "bbs.example.org", "2323", true},
        {{"trevant", "-A", "bbs.example.org"}, "bbs.example.org", "23", true},
        {{"trevant", "-a"}, "", "23", false},
        {{"trevant", "-p", "8023"}, "", "8023", true},
        {{"trevant", "-P", "8023", "-a"}, "", "8023", true},
        {{"trevant", "-a", "-p", "99"}, "-p", "99", true},
        {{"trevant", "-a", "one", "-a", "two"}, "two", "23", true},
        // The site given plainly.
        {{"trevant", "bbs.example.org"}, "bbs.example.org", "23", true},
        {{"trevant", "127.0.0.1", "2601"}, "127.0.0.1", "2601", true},
        {{"trevant", "telnet://bbs.example.org:2323"}, "bbs.example.org", "2323", true},
        {{"trevant", "TELNET://bbs.example.org/"}, "bbs.example.org", "23", true},
        {{"trevant", "telnet://[::1]:2323"}, "::1", "2323", true},
        {{"trevant", "-a", "one", "two", "99"}, "one", "99", true}, // -a wins
        {{"trevant", "-p", "99", "host"}, "host", "99", true},
        {{"trevant", "--unknown"}, "", "23", false},
    };
    // Every row is checked. A failing row does not stop the rows after it, because the checks are
    // EXPECT and not ASSERT.
    for (const Case &c : cases) {
        // Labels each failure with the joined arguments, so a broken row can be found without
        // counting rows.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A fresh TCommandLine for each row keeps one row's results from leaking into the next.
        TCommandLine cl;
        ReadCommandLine(c.args, cl);
        EXPECT_EQ(cl.SiteAddr, c.addr);
        EXPECT_EQ(cl.SitePort, c.port);
        EXPECT_EQ(cl.AutoConnect, c.autoConnect);
    }
}

TEST(CommandLineTest, SshAndProxy)
{
    struct Case {
        QStringList args;
        QString addr, port;
        bool ssh;
        QString proxy;
    } cases[] = {
        {{"trevant", "ssh://bbs.example.org"}, "bbs.example.org", "22", true, ""},
        {{"trevant", "ssh://guest@bbs.example.org:2222"}, "guest@bbs.example.org", "2222", true, ""},
        {{"trevant", "SSH://[::1]"}, "::1", "22", true, ""},
        {{"trevant", "--ssh", "-a", "guest@host"}, "guest@host", "22", true, ""},
        {{"trevant", "--ssh", "host", "2022"}, "host", "2022", true, ""},
        {{"trevant", "telnet://guest@host"}, "host", "23", false, ""},
        {{"trevant", "--proxy", "socks5://127.0.0.1:1080", "host"}, "host", "23", false,
         "socks5://127.0.0.1:1080"},
        {{"trevant", "host", "--proxy", "http://p:3128", "2323"}, "host", "2323", false,
         "http://p:3128"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TCommandLine cl;
        ReadCommandLine(c.args, cl);
        EXPECT_EQ(cl.SiteAddr, c.addr);
        EXPECT_EQ(cl.SitePort, c.port);
        EXPECT_EQ(cl.SiteUseSSH, c.ssh);
        EXPECT_EQ(cl.SiteProxy, c.proxy);
        // Every row here names a site, so each one must turn auto-connect on.
        EXPECT_TRUE(cl.AutoConnect);
    }
}

TEST(StateNamesTest, FourteenEntries)
{
    // ASSERT stops the test here, so the lookups below never index past a table of the wrong size.
    ASSERT_EQ(StateNames().size(), 14u);
    EXPECT_EQ(StateNames()[stNone], "");
    EXPECT_EQ(StateNames()[stMainMenu], QString::fromUtf8("主选单"));
    EXPECT_EQ(StateNames()[stPostMode], QString::fromUtf8("选择发表方式"));
    // stUnknown shows no name, the same as stNone.
    EXPECT_EQ(StateNames()[stUnknown], "");
}

// The temporary folder stands in for three places: the program's folder (bin), the user's data
// folder (user) and the shipped defaults (share).
TEST(AppPathTest, BesideTheProgramOrInTheUserFolder)
{
    QTemporaryDir tmp;
    const QString exe = tmp.filePath("bin"), user = tmp.filePath("user"),
                  defaults = tmp.filePath("share");
    QDir().mkpath(exe);
    QDir().mkpath(defaults + "/css");
    auto write = [](const QString &name, const QByteArray &bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(defaults + "/readme.txt", "help");
    write(defaults + "/css/style.css", "body{}");

    // No data beside the program: the user folder, filled from the defaults.
    EXPECT_EQ(ResolveAppPath(exe, user, defaults), user + "/");
    // The copy from the defaults includes subfolders such as css.
    EXPECT_TRUE(QFile::exists(user + "/css/style.css"));
    // A file the user changed is never overwritten.
    write(user + "/readme.txt", "mine");
    // This second call runs with the user folder already filled, to show that existing files are
    // left alone.
    ResolveAppPath(exe, user, defaults);
    QFile r(user + "/readme.txt");
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), "mine");

    // Data beside the program (the build tree, a portable install).
    write(exe + "/readme.txt", "here");
    // With readme.txt beside the program, that folder is chosen, with a trailing slash like the
    // user-folder result.
    EXPECT_EQ(ResolveAppPath(exe, user, defaults), exe + "/");
}

TEST(CommandLineTest, HelpAndVersionEndTheProgram)
{
    // An empty text means the program goes on to start normally.
    EXPECT_TRUE(EarlyExitText({"trevant"}).isEmpty());
    EXPECT_TRUE(EarlyExitText({"trevant", "-a", "host"}).isEmpty());
    // Help is honoured even after a site argument.
    for (const char *help : {"--help", "-h"})
        EXPECT_TRUE(EarlyExitText({"trevant", "host", help}).startsWith("Usage: trevant")) << help;
    EXPECT_TRUE(EarlyExitText({"trevant", "--version"}).startsWith("trevant "));
}
