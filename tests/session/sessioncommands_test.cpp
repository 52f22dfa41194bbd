// The main window's session commands against a scripted host on loopback:
// connect and close, quick quit, copy and paste, anti-idle, wheel, blink,
// and the failure paths.

#include "../telnet/tnhost.h"
#include "app/trevant.h"
#include "modal.h"
#include "session/sessioncommands.h"
#include "telnet/tnemulvt.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace trevant;
using namespace trevant::test;

namespace {

struct SettingsSandbox {
    QTemporaryDir dir;
    SettingsSandbox() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path()); }
};

// A main window started with "-a 127.0.0.1 -p PORT" of a test host.
struct Connected {
    SettingsSandbox sandbox;
    TestHost host;
    std::unique_ptr<TTrevant> w;

    explicit Connected(bool connect = true)
    {
        w = std::make_unique<TTrevant>(
            QStringList{"trevant", "-a", "127.0.0.1", "-p", connect ? host.port() : QString("1")});
        if (!connect)
            return;
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(host.waitForClient());
        EXPECT_TRUE(waitUntil([this] { return w->StatusText(0) == "Connected"; }));
        host.received.clear();
    }
    TTnEmulVT *term() { return w->Terminal; }
};

} // namespace

TEST(SessionCommandsTest, ConnectAndClose)
{
    Connected c;
    TTrevant &w = *c.w;
    EXPECT_EQ(w.windowTitle(), "Trevant - 127.0.0.1");
    EXPECT_TRUE(w.btCopy->isEnabled());
    EXPECT_TRUE(w.btQuickQuit->isEnabled());
    EXPECT_TRUE(w.muPaste2->isEnabled());
    EXPECT_TRUE(w.ToolbarButton973->isEnabled());
    EXPECT_TRUE(w.Session->BlinkTimer.isActive());

    c.host.send("\x1b[H\x1b[2J\xBB\xB6\xD3\xAD"); // 欢迎
    ASSERT_TRUE(waitUntil([&] { return w.Terminal->ReadLine(0)->Chars[0] == 0xBB; }));

    // The host ends the session: the message, then a reset window.
    ModalAnswerer answer;
    c.host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("Trevant|到127.0.0.1的连线中断!")});
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_FALSE(w.btCopy->isEnabled());
    EXPECT_FALSE(w.muQuickQuit->isEnabled());
    EXPECT_FALSE(w.Session->BlinkTimer.isActive());
    EXPECT_FALSE(w.State().AutoConnect);
    EXPECT_EQ(w.Terminal->ReadLine(0)->Chars[0], ' ');
    EXPECT_EQ(w.StatusText(2), ""); // a normal close leaves no failure reason
}

TEST(SessionCommandsTest, QuickQuitSendsBangLeftsAndEnters)
{
    Connected c;
    c.w->Session->btQuickQuitClick();
    QByteArray expected = "!";
    for (int i = 0; i < 10; ++i)
        expected += "\x1bOD";
    expected += "\r\r\r";
    ASSERT_TRUE(c.host.waitForReceived(expected.size()));
    EXPECT_EQ(c.host.received, expected);
}

TEST(SessionCommandsTest, PasteAntiIdleAndWheel)
{
    Connected c;
    QApplication::clipboard()->setText(QString::fromUtf8("中文 ok"));
    c.w->Session->btPasteClick();
    ASSERT_TRUE(c.host.waitForReceived(7));
    EXPECT_EQ(c.host.received, QByteArray("\xD6\xD0\xCE\xC4 ok"));

    c.host.received.clear();
    c.w->Session->AntiFreezeTimerTimer();
    ASSERT_TRUE(c.host.waitForReceived(1));
    EXPECT_EQ(c.host.received, QByteArray("\x0c"));
    EXPECT_TRUE(c.w->Session->AntiFreezeTimer.isActive());
    c.w->Session->btAntiFreezClick(false);
    EXPECT_FALSE(c.w->Session->AntiFreezeTimer.isActive());

    c.host.received.clear();
    c.w->activateWindow();
    c.w->Terminal->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.w->Terminal);
    const QPointF at(50, 50);
    QWheelEvent up(at, c.w->Terminal->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.w->Terminal, &up);
    QWheelEvent down(at, c.w->Terminal->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.w->Terminal, &down);
    ASSERT_TRUE(c.host.waitForReceived(6));
    EXPECT_EQ(c.host.received, QByteArray("\x1bOA\x1bOB"));
}

TEST(SessionCommandsTest, CopyTakesTheRectangleBetweenPressAndRelease)
{
    Connected c;
    c.host.send("\x1b[H\x1b[2J\r\n  first row   \r\n\r\nthird  \x1b[25;1Hbottom line");
    ASSERT_TRUE(waitUntil([&] { return c.w->Terminal->ReadLine(24)->Chars[0] == 'b'; }));
    TSessionCommands &s = *c.w->Session;
    auto px = [](int row, int col) { return QPoint(3 + col * 8 + 1, 2 + row * 16 + 1); };

    struct Case {
        const char *name;
        QPoint down, up;
        QByteArray text;
    } cases[] = {
        {"leading blank row vanishes", px(0, 0), px(3, 12), "  first row\r\n\r\nthird"},
        {"dragged upwards", px(3, 12), px(0, 0), "  first row\r\n\r\nthird"},
        {"below row 24 is cut", px(24, 0), px(30, 8), "bottom l"},
        {"right of column 79 yields nothing", px(1, 90), px(1, 100), ""},
        {"end column capped at 79", px(24, 2), px(24, 200), "ttom line"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(s.CopyText(k.down, k.up), k.text);
    }

    c.w->State().DownPos = px(1, 2);
    c.w->State().UpPos = px(1, 11);
    s.btCopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), "first row");
    // Equal points: the clipboard stays as it was.
    QApplication::clipboard()->setText("unchanged");
    c.w->State().UpPos = c.w->State().DownPos;
    s.btCopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
}

TEST(SessionCommandsTest, ClickedLinkShowsItsAddress)
{
    Connected c;
    c.host.send("\x1b[H\x1b[2Jvisit http://bbs.example.cn/ now");
    ASSERT_TRUE(waitUntil([&] { return c.w->Terminal->ReadLine(0)->Chars[0] == 'v'; }));
    const QPoint onLink(3 + 10 * 8 + 4, 2 + 8);
    QTest::mouseMove(c.w->Terminal, onLink);
    QTest::mouseClick(c.w->Terminal, Qt::LeftButton, {}, onLink);
    EXPECT_EQ(c.w->StatusText(2), "http://bbs.example.cn/");
}

TEST(SessionCommandsTest, RefusedPortLeavesTheReasonAndAUsableWindow)
{
    SettingsSandbox sandbox;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    probe.close();
    ModalAnswerer answer;
    TTrevant w({"trevant", "-a", "127.0.0.1", "-p", port});
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    EXPECT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(w.StatusText(2), "Connection failed: Connection refused");
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_TRUE(w.ToolbarButton973->isEnabled());

    // An unresolvable host: the same path.
    answer.texts.clear();
    w.State().SiteAddr = "nonexistent.invalid";
    w.Session->ToolbarButton973Click();
    EXPECT_EQ(w.windowTitle(), "Trevant - nonexistent.invalid");
    ASSERT_TRUE(waitUntil([&] { return answer.texts.size() == 1; }, 20000));
    EXPECT_TRUE(w.StatusText(2).startsWith("Connection failed: "));
}

TEST(SessionCommandsTest, EnterOnADisconnectedTerminalConnects)
{
    SettingsSandbox sandbox;
    TestHost host;
    TTrevant w({"trevant"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.StatusText(0), "");
    w.State().SiteAddr = "127.0.0.1";
    w.State().SitePort = host.port();
    unsigned char enter = '\r';
    w.Terminal->KeyPress(enter);
    ASSERT_TRUE(host.waitForClient());
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));

    // Closing while online asks first; Cancel keeps window and session.
    ModalAnswerer cancel(QMessageBox::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(cancel.texts, QStringList{QString::fromUtf8("Trevant|您还在线上，强制退出吗？")});
    EXPECT_TRUE(w.Terminal->IsConnected());
}

TEST(SessionCommandsTest, EmptyAddressConnectsNowhere)
{
    SettingsSandbox sandbox;
    TTrevant w({"trevant"});
    ModalAnswerer answer; // the address book opens first; cancelled
    w.Session->ToolbarButton973Click();
    EXPECT_EQ(answer.texts, QStringList{"Address Book"});
    EXPECT_EQ(w.StatusText(0), "Connecting...");
    EXPECT_EQ(w.windowTitle(), "Trevant - ");
    EXPECT_FALSE(w.Terminal->IsConnected());
}
