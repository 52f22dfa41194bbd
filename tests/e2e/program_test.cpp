// The program itself, run as a user runs it: --help and --version answer
// without a display, and under a real X server the window's caption is
// "Trevant - HOST" as given, with nothing added by the platform.

#include "../telnet/tnhost.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace trevant::test;

namespace {

const QString Program = QStringLiteral(TREVANT_BIN_DIR "/trevant");

} // namespace

TEST(ProgramTest, HelpAndVersionNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb"); // would abort if a display were needed
    struct Case {
        const char *arg;
        const char *start;
    } cases[] = {{"--help", "Usage: trevant"}, {"-h", "Usage: trevant"}, {"--version", "trevant 0."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(Program, {c.arg});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardOutput().startsWith(c.start));
    }
}

TEST(ProgramTest, CaptionUnderARealXServer)
{
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
    if (xvfbRun.isEmpty() || xwininfo.isEmpty())
        GTEST_SKIP() << "xvfb-run and xwininfo are needed (scripts/setup.sh installs them)";
    TestHost host;
    QTemporaryDir home;
    // The program connects to the test host; its caption is read once the
    // session is up, then the program is ended.
    const QString script = QStringLiteral(
        "\"$0\" 127.0.0.1 \"$1\" & pid=$!\n"
        "for i in $(seq 100); do\n"
        "  t=$(xwininfo -root -tree | grep -o '\"Trevant - [^\"]*\"')\n"
        "  [ -n \"$t\" ] && break; sleep 0.1\n"
        "done\n"
        "kill $pid; echo \"$t\"\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xvfbRun, {"-a", "sh", "-c", script, Program, host.port()});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "\"Trevant - 127.0.0.1\"");
}
