// End to end through the real program window and a real telnet server
// (busybox telnetd on loopback running a small echoing script): options
// are negotiated, the GBK greeting is shown, Chinese typed through the
// input method travels there and back, and the end of the session resets
// the window.

#include "../session/modal.h"
#include "../telnet/tnhost.h"
#include "app/trevant.h"
#include "screenhas.h"
#include "telnet/tnemulvt.h"
#include "windowprobe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QInputMethodEvent>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace trevant;
using namespace trevant::test;

namespace {

QString freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString::number(probe.serverPort());
}

} // namespace

TEST(TelnetdTest, SessionThroughARealTelnetServer)
{
    const QString busybox = QStandardPaths::findExecutable("busybox");
    ASSERT_FALSE(busybox.isEmpty()) << "busybox-static is needed (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());

    QProcess telnetd;
    QString port;
    // The kernel picked the port a moment ago; retry if another took it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        telnetd.start(busybox, {"telnetd", "-F", "-b", "127.0.0.1:" + port, "-f", "/dev/null", "-l",
                                TREVANT_SOURCE_DIR "/tests/e2e/bbs-echo.sh"});
        ASSERT_TRUE(telnetd.waitForStarted());
        const bool listening = waitUntil([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port.toUShort());
            return s.waitForConnected(100);
        }, 3000);
        if (listening)
            break;
        telnetd.kill();
        telnetd.waitForFinished();
    }
    ASSERT_EQ(telnetd.state(), QProcess::Running) << telnetd.readAllStandardError().constData();

    ModalAnswerer answer;
    TTrevant w({"trevant", "-a", "127.0.0.1", "-p", port});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));
    EXPECT_EQ(w.windowTitle(), "Trevant - 127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return screenHas(w.Terminal(), "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9"); }))
        << "the greeting 欢迎光临 never showed";
    EXPECT_EQ(w.Terminal()->ReadLine(0)->Attrs[0], 0x4B);

    // Chinese through the input method, then Enter: the pty echoes it and
    // cat repeats the line.
    w.activateWindow();
    w.Terminal()->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("中文测试"));
    QApplication::sendEvent(w.Terminal(), &commit);
    QTest::keyClick(w.Terminal(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        int rows = 0;
        for (int r = 0; r < 25; ++r)
            rows += QByteArray(w.Terminal()->ReadLine(r)->text(), 80).contains("\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4");
        return rows >= 2;
    })) << "the typed text did not come back";

    // End of input: the script ends and the server closes the session.
    unsigned char eof = 4;
    w.Terminal()->KeyPress(eof);
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }, 10000));
    EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("Trevant|到127.0.0.1的连线中断!")});
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_FALSE(Command(w, QString::fromUtf8("粘贴"))->isEnabled());

    telnetd.kill();
    telnetd.waitForFinished();
}
