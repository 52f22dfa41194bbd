// The main window's session commands against a scripted host on loopback:
// connect and close, quick quit, copy and paste, anti-idle, wheel, blink,
// and the failure paths.

#include "../telnet/tnhost.h"
#include "app/trevant.h"
#include "modal.h"
#include "windowprobe.h"
#include "session/sessioncommands.h"
#include "settingssandbox.h"
#include "telnet/tnemulvt.h"
#include "terminal/gbk.h"
#include "webview/browserpage.h"
#include "webview/webbrowserctl.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <limits>

using namespace trevant;
using namespace trevant::test;

namespace {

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
    TTnEmulVT *term() { return w->Terminal(); }
};

// The window as the session commands see it, recording what they do.
struct RecordingWindow : TWindowActions {
    QString panels[3];
    QStringList panel0History;
    QString caption;
    QString offer;
    bool controlsEverOn = false, reconnectOn = false, interruptOn = false;
    int page = -1;

    void ShowPage(int p) override { page = p; }
    void SetStatusText(int panel, const QString &text) override
    {
        panels[panel] = text;
        if (panel == 0)
            panel0History << text;
    }
    QString StatusText(int panel) const override { return panels[panel]; }
    void SetCaption(const QString &c) override { caption = c; }
    void EnableSessionControls(bool on) override
    {
        controlsEverOn = controlsEverOn || on;
        interruptOn = on;
    }
    void EnableInterrupt(bool on) override { interruptOn = on; }
    void EnableReconnect(bool on) override { reconnectOn = on; }
    void ShowReconnectOffer(const QString &text) override { offer = text; }
    void EnableSiteServices(bool, bool) override {}
    void RestoreWindow() override {}
    QWidget *DialogParent() override { return nullptr; }
    bool OpenAddressBook() override
    {
        ++addressBookShown;
        return chooseSite ? chooseSite() : false;
    }
    void OpenInBrowser(const QString &) override {}
    void StartTrayAnimation() override {}
    int ActivePage() const override { return page; }
    bool WindowHidden() const override { return false; }
    void Beep() override {}
    void OpenPostWriter() override {}

    std::function<bool()> chooseSite;
    int addressBookShown = 0;
};

// The session commands on a terminal of their own, without the window.
struct SessionRig {
    TSessionState state;
    TTnEmulVT term;
    RecordingWindow window;
    TSessionCommands session{state, term, window};
    bool closed = false;
    QString reasonAtClose;

    SessionRig()
    {
        term.OnSessionConnected = [this](TTnEmulVT *) { session.TerminalSessionConnected(); };
        term.OnSessionClosed = [this](TTnEmulVT *) {
            reasonAtClose = window.panels[2];
            session.TerminalSessionClosed();
            closed = true;
        };
    }
};

} // namespace

TEST(SessionCommandsTest, ConnectAndClose)
{
    Connected c;
    TTrevant &w = *c.w;
    EXPECT_EQ(w.windowTitle(), "Trevant - 127.0.0.1");
    for (const char *command : {"拷贝选中内容", "快速离站", "粘贴", "强制断开", "打开上一次链接"})
        EXPECT_TRUE(Command(w, QString::fromUtf8(command))->isEnabled()) << command;
    EXPECT_TRUE(w.SessionCommands().BlinkTimer.isActive());

    c.host.send("\x1b[H\x1b[2J\xBB\xB6\xD3\xAD\x1b[2;1Hsecond row\x1b[5;20r\x1b[1;31m\x1b["); // 欢迎
    ASSERT_TRUE(waitUntil([&] { return w.Terminal()->ReadLine(1)->Chars[0] == 's'; }));

    // The host ends the session: the message, then a reset window.
    ModalAnswerer answer;
    c.host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("Trevant|到127.0.0.1的连线中断!")});
    EXPECT_EQ(w.windowTitle(), "Trevant");
    EXPECT_FALSE(Command(w, QString::fromUtf8("拷贝选中内容"))->isEnabled());
    EXPECT_FALSE(Command(w, QString::fromUtf8("快速离站"))->isEnabled());
    EXPECT_FALSE(w.SessionCommands().BlinkTimer.isActive());
    EXPECT_FALSE(w.State().AutoConnect);
    // The last screen stays, moved up a row for a line under it that says
    // the session ended (the host's scrolling region, colour and half
    // escape sequence notwithstanding).
    EXPECT_TRUE(QByteArray(w.Terminal()->ReadLine(0)->text()).startsWith("second row"));
    const QByteArray last(w.Terminal()->ReadLine(24)->text());
    EXPECT_TRUE(last.contains(gbk::encode(QString::fromUtf8("到127.0.0.1的连线中断!")))) << last.data();
    EXPECT_EQ(w.StatusText(2), ""); // a normal close leaves no failure reason

    // The status bar offers to reconnect; clicking the offer does.
    // A screen reader reads the offer as it stands.
    auto *offer = Control<QToolButton>(w, "Reconnect (Enter)");
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->isVisible());
    offer->click();
    ASSERT_TRUE(waitUntil([&] { return c.host.accepted == 2 && w.StatusText(0) == "Connected"; }));
    EXPECT_FALSE(offer->isVisible());
    EXPECT_EQ(answer.texts.size(), 1);
}

// With automatic reconnect on, a dropped session is tried again after the
// pause without a box waiting for the user; the menu item turns it off.
TEST(SessionCommandsTest, AutomaticReconnectAfterADrop)
{
    SettingsSandbox sandbox;
    {
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, "Trevant", "Trevant");
        ini.setValue("Session/AutoReconnect", true);
        ini.setValue("Session/ReconnectTries", 3);
    }
    TestHost host;
    TTrevant w({"trevant", "127.0.0.1", host.port()});
    qint64 now = 1000000;
    w.SessionCommands().Reconnect.Clock = [&] { return now; };
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));
    QAction *setting = nullptr;
    for (QAction *a : w.findChildren<QAction *>())
        if (a->text() == QString::fromUtf8("断线后自动重连"))
            setting = a;
    ASSERT_TRUE(setting);
    EXPECT_TRUE(setting->isChecked());

    auto *offer = w.findChild<QToolButton *>("ReconnectOffer");
    ASSERT_TRUE(offer);
    ModalAnswerer answer;
    host.send("welcome");
    host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    settle(50);
    EXPECT_TRUE(answer.texts.isEmpty());
    EXPECT_EQ(offer->text(), "Reconnecting in 2 s, try 1 of 3 (Enter: now, any other key: stop)");
    EXPECT_EQ(AccessibleName(offer), offer->text()); // the countdown, as a screen reader reads it
    now += 2000;
    w.SessionCommands().Reconnect.Tick();
    ASSERT_TRUE(waitUntil([&] { return host.accepted == 2 && w.StatusText(0) == "Connected"; }));
    EXPECT_FALSE(offer->isVisible());

    // Dropped again at once: the next pause is longer. A key stops the
    // tries and leaves the offer to reconnect by hand.
    host.send("welcome");
    host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Disconnected"; }));
    EXPECT_EQ(offer->text(), "Reconnecting in 4 s, try 2 of 3 (Enter: now, any other key: stop)");
    QTest::keyClick(w.Terminal(), Qt::Key_X);
    EXPECT_EQ(offer->text(), "Reconnect (Enter)");
    setting->trigger();
    EXPECT_FALSE(w.SessionCommands().Reconnect.Plan.Auto);
    now += 60000;
    w.SessionCommands().Reconnect.Tick();
    settle(100);
    EXPECT_EQ(host.accepted, 2);
    EXPECT_TRUE(answer.texts.isEmpty());
}

TEST(SessionCommandsTest, QuickQuitSendsBangLeftsAndEnters)
{
    Connected c;
    c.w->SessionCommands().QuickQuit();
    QByteArray expected = "!";
    for (int i = 0; i < 10; ++i)
        expected += "\x1bOD";
    expected += "\r\r\r";
    ASSERT_TRUE(c.host.waitForReceived(expected.size()));
    EXPECT_EQ(c.host.received, expected);
}

TEST(SessionCommandsTest, PasteAndWheel)
{
    Connected c;
    QApplication::clipboard()->setText(QString::fromUtf8("中文 ok"));
    c.w->SessionCommands().Paste();
    ASSERT_TRUE(c.host.waitForReceived(7));
    EXPECT_EQ(c.host.received, QByteArray("\xD6\xD0\xCE\xC4 ok"));

    c.host.received.clear();
    c.w->activateWindow();
    c.w->Terminal()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.w->Terminal());
    const QPointF at(50, 50);
    QWheelEvent up(at, c.w->Terminal()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.w->Terminal(), &up);
    QWheelEvent down(at, c.w->Terminal()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.w->Terminal(), &down);
    ASSERT_TRUE(c.host.waitForReceived(6));
    EXPECT_EQ(c.host.received, QByteArray("\x1bOA\x1bOB"));
}

TEST(SessionCommandsTest, CopyTakesTheRectangleBetweenPressAndRelease)
{
    Connected c;
    c.host.send("\x1b[H\x1b[2J\r\n  first row   \r\n\r\nthird  \x1b[25;1Hbottom line");
    ASSERT_TRUE(waitUntil([&] { return c.w->Terminal()->ReadLine(24)->Chars[0] == 'b'; }));
    TSessionCommands &s = c.w->SessionCommands();
    // The terminal fits its page: cells are found through its own geometry.
    auto px = [t = c.w->Terminal()](int row, int col) { return QPoint(t->CellX(col) + 1, t->RowY(row) + 1); };

    struct Case {
        const char *name;
        QPoint down, up;
        QByteArray text;
    } cases[] = {
        {"leading blank row vanishes", px(0, 0), px(3, 12), "  first row\n\nthird"},
        {"dragged upwards", px(3, 12), px(0, 0), "  first row\n\nthird"},
        {"below row 24 is cut", px(24, 0), px(30, 8), "bottom l"},
        {"right of column 79 yields nothing", px(1, 90), px(1, 100), ""},
        {"end column capped at 79", px(24, 2), px(24, 200), "ttom line"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(s.CopyText(k.down, k.up), k.text);
    }

    // The copy command takes what the drag highlighted, and ends the
    // selection.
    QTest::mousePress(c.w->Terminal(), Qt::LeftButton, {}, px(1, 2));
    QTest::mouseMove(c.w->Terminal(), px(1, 11));
    QTest::mouseRelease(c.w->Terminal(), Qt::LeftButton, {}, px(1, 11));
    s.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "first row");
    EXPECT_FALSE(c.w->Terminal()->HasSelection());
    // Nothing selected: the clipboard stays as it was.
    QApplication::clipboard()->setText("unchanged");
    s.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
}

TEST(SessionCommandsTest, ClickedLinkOpensOnTheBrowserPage)
{
    Connected c;
    c.host.send("\x1b[H\x1b[2Jvisit http://bbs.example.cn/ now");
    ASSERT_TRUE(waitUntil([&] { return c.w->Terminal()->ReadLine(0)->Chars[0] == 'v'; }));
    const QPoint onLink(c.w->Terminal()->CellX(10) + 4, c.w->Terminal()->RowY(0) + 8);
    QTest::mouseMove(c.w->Terminal(), onLink);
    QTest::mouseClick(c.w->Terminal(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(c.w->ActivePage(), pgHTML);
    ASSERT_TRUE(c.w->BrowserPage() && c.w->BrowserPage()->WebBrowser1());
    EXPECT_TRUE(c.w->State().PageShown);
    EXPECT_TRUE(waitUntil([&] {
        return c.w->BrowserPage()->WebBrowser1()->url() == QUrl("http://bbs.example.cn/");
    }));
}

// Failed attempts: never "Connected", no session control enabled, no
// message box; the reason shows at once and the window stays usable.
TEST(SessionCommandsTest, FailedConnectSaysWhyAtOnce)
{
    quint16 freePort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    struct Case {
        const char *name;
        QString host, port, reason;
    } cases[] = {
        {"refused port", "127.0.0.1", QString::number(freePort), "Connection failed: Connection refused"},
        {"empty port", "127.0.0.1", "", "Connection failed: Port or service not found"},
        {"unresolvable host", "nonexistent.invalid", "23", "Connection failed: Host not found"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SessionRig r;
        r.state.SiteAddr = k.host;
        r.state.SitePort = k.port;
        ModalAnswerer answer;
        r.session.Connect();
        EXPECT_EQ(r.window.caption, "Trevant - " + k.host);
        ASSERT_TRUE(waitUntil([&] { return r.closed; }, 20000));
        EXPECT_FALSE(r.window.panel0History.contains("Connected"));
        EXPECT_EQ(r.window.panel0History.last(), "Disconnected");
        EXPECT_FALSE(r.window.controlsEverOn);
        EXPECT_EQ(r.window.panels[2], k.reason);
        EXPECT_EQ(r.reasonAtClose, k.reason); // shown before the closed event, not after a box
        EXPECT_TRUE(answer.texts.isEmpty());
        EXPECT_EQ(r.window.caption, "Trevant");
        EXPECT_FALSE(r.session.BlinkTimer.isActive());
    }
}

// An attempt that hangs (here a proxy that takes the connection and never
// answers) can be stopped with 断开: no "Connected", no box, and the
// status says it was cancelled.
TEST(SessionCommandsTest, SlowAttemptCanBeCancelled)
{
    QTcpServer silentProxy;
    ASSERT_TRUE(silentProxy.listen(QHostAddress::LocalHost, 0));
    SessionRig r;
    r.state.SiteAddr = "127.0.0.1";
    r.state.SitePort = "23";
    r.state.SiteProxy = "socks5://127.0.0.1:" + QString::number(silentProxy.serverPort());
    ModalAnswerer answer;
    r.session.Connect();
    ASSERT_TRUE(waitUntil([&] { return silentProxy.hasPendingConnections(); }));
    EXPECT_FALSE(r.closed);
    EXPECT_TRUE(r.window.interruptOn);
    EXPECT_FALSE(r.window.controlsEverOn);

    r.session.ForceDisconnect();
    ASSERT_TRUE(waitUntil([&] { return r.closed; }));
    EXPECT_EQ(r.window.panels[2], "Connection cancelled");
    EXPECT_EQ(r.window.panel0History.last(), "Disconnected");
    EXPECT_FALSE(r.window.panel0History.contains("Connected"));
    EXPECT_FALSE(r.window.controlsEverOn);
    EXPECT_FALSE(r.window.interruptOn);
    EXPECT_TRUE(answer.texts.isEmpty());
}

// A host that takes the connection and drops it without a byte: to the user
// no session existed, so it is a failed attempt, not a broken session.
TEST(SessionCommandsTest, HostClosingAtOnceIsAFailedAttempt)
{
    SessionRig r;
    TestHost host;
    QObject::connect(&host.server, &QTcpServer::newConnection, [&] { host.closePeer(); });
    r.state.SiteAddr = "127.0.0.1";
    r.state.SitePort = host.port();
    ModalAnswerer answer;
    r.session.Connect();
    ASSERT_TRUE(waitUntil([&] { return r.closed; }));
    EXPECT_EQ(r.window.panels[0], "Disconnected");
    EXPECT_EQ(r.window.panels[2], "Connection failed: Connection closed by the remote host");
    EXPECT_TRUE(answer.texts.isEmpty());
}

// A refused attempt, then a good one: the old reason goes at the connect;
// an open session that ends with a network error says "Connection lost".
TEST(SessionCommandsTest, FailureTextIsClearedAndWordedBySession)
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString refused = QString::number(probe.serverPort());
    probe.close();

    SessionRig r;
    TestHost host;
    r.state.SiteAddr = "127.0.0.1";
    r.state.SitePort = refused;
    r.session.Connect();
    ASSERT_TRUE(waitUntil([&] { return r.closed; }));
    EXPECT_TRUE(r.window.panels[2].startsWith("Connection failed: "));

    r.closed = false;
    r.state.SitePort = host.port();
    r.session.Connect();
    EXPECT_EQ(r.window.panels[2], "");
    ASSERT_TRUE(waitUntil([&] { return r.window.panels[0] == "Connected"; }));
    EXPECT_TRUE(r.window.controlsEverOn);

    // The host stops reading and more is sent than may wait: the session is
    // lost, with its reason, and the closed message is shown.
    ASSERT_TRUE(host.waitForClient());
    QObject::disconnect(host.peer, &QTcpSocket::readyRead, nullptr, nullptr);
    host.peer->setReadBufferSize(1024);
    ModalAnswerer answer;
    EXPECT_EQ(r.term.SendStr(QByteArray(TTnCnx::SendQueueMax + 1, 'x')), -1);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.window.panels[0], "Disconnected");
    EXPECT_EQ(r.window.panels[2], "Connection lost: The host stopped reading what was sent");
    EXPECT_EQ(answer.texts, QStringList{QString::fromUtf8("Trevant|到127.0.0.1的连线中断!")});
}

// 断开 with megabytes still queued for a host that does not read: the
// session ends at once, without a box (the user asked for it), the window
// resets.
TEST(SessionCommandsTest, ForcedDisconnectWithQueuedOutput)
{
    Connected c;
    TTrevant &w = *c.w;
    QObject::disconnect(c.host.peer, &QTcpSocket::readyRead, nullptr, nullptr);
    c.host.peer->setReadBufferSize(1024);
    QApplication::clipboard()->setText(QString(12 << 20, 'p'));
    w.SessionCommands().Paste();
    settle(50);
    ASSERT_LT(w.Terminal()->TelnetCnx->SendRoom(), TTnCnx::SendQueueMax); // still queued

    ModalAnswerer answer;
    CommandButton(w, QString::fromUtf8("强制断开当前链接"))->click();
    EXPECT_EQ(w.StatusText(0), "Disconnected");
    // The user's own disconnect: no box, a line on the terminal.
    EXPECT_TRUE(QByteArray(w.Terminal()->ReadLine(24)->text())
                    .contains(gbk::encode(QString::fromUtf8("已断开与127.0.0.1的连线"))));
    EXPECT_FALSE(w.Terminal()->IsConnected());
    EXPECT_FALSE(Command(w, QString::fromUtf8("强制断开"))->isEnabled());
    EXPECT_FALSE(Command(w, QString::fromUtf8("拷贝选中内容"))->isEnabled());
    EXPECT_EQ(w.windowTitle(), "Trevant");
    settle(100);
    EXPECT_TRUE(answer.texts.isEmpty());
}

// A paste larger than the connection can queue is held back with a word in
// the status bar; the session goes on.
TEST(SessionCommandsTest, OversizedPasteIsNotSent)
{
    Connected c;
    QApplication::clipboard()->setText(QString(TTnCnx::SendQueueMax + 10, 'p'));
    c.w->SessionCommands().Paste();
    EXPECT_TRUE(c.w->StatusText(2).startsWith("Paste not sent: "));
    EXPECT_TRUE(c.w->Terminal()->IsConnected());
    QApplication::clipboard()->setText("small");
    c.w->SessionCommands().Paste();
    ASSERT_TRUE(c.host.waitForReceived(5));
    EXPECT_EQ(c.host.received, "small");
}

// Ctrl-L goes out only after a full interval without a byte from the user,
// and only while 防呆 is down. The clock is the test's.
TEST(SessionCommandsTest, AntiIdleWaitsForAFullIdleInterval)
{
    Connected c;
    TSessionCommands &s = c.w->SessionCommands();
    qint64 now = 1000000;
    s.Clock = [&] { return now; };
    s.SetAntiIdle(true); // the interval starts now
    EXPECT_GT(s.AntiFreezeTimer.remainingTime(), 55000);

    auto tickAt = [&](qint64 t) {
        now = 1000000 + t;
        s.AntiFreezeTimerTimer();
    };
    tickAt(30000);
    now = 1000000 + 30000;
    QTest::keyClick(c.w->Terminal(), Qt::Key_X); // the user types at 30 s
    ASSERT_TRUE(c.host.waitForReceived(1));
    tickAt(60000); // 30 s after the key: nothing yet
    EXPECT_TRUE(s.AntiFreezeTimer.isActive());
    EXPECT_LT(s.AntiFreezeTimer.remainingTime(), 45000); // the rest of the interval
    tickAt(90000);  // 60 s after the key
    tickAt(120000); // 30 s after the Ctrl-L: nothing
    tickAt(150000); // 60 s after it
    ASSERT_TRUE(c.host.waitForReceived(3));
    settle(50);
    EXPECT_EQ(c.host.received, "x\x0c\x0c");

    CommandButton(*c.w, QString::fromUtf8("防止发呆"))->click(); // released
    EXPECT_FALSE(s.AntiFreezeTimer.isActive());
    tickAt(1000000);
    settle(50);
    EXPECT_EQ(c.host.received, "x\x0c\x0c");
}

TEST(SessionCommandsTest, AntiIdleStoredOffStaysOffAtStart)
{
    SettingsSandbox sandbox;
    {
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, "Trevant", "Trevant");
        ini.setValue("Session/AntiIdle", false);
    }
    TestHost host;
    TTrevant w({"trevant", "127.0.0.1", host.port()});
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));
    EXPECT_FALSE(Command(w, QString::fromUtf8("防止发呆"))->isChecked());
    EXPECT_FALSE(w.SessionCommands().AntiFreezeTimer.isActive());
    qint64 later = std::numeric_limits<qint64>::max() / 2;
    w.SessionCommands().Clock = [&] { return later; };
    w.SessionCommands().AntiFreezeTimerTimer();
    settle(50);
    EXPECT_FALSE(host.received.contains('\x0c'));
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
    w.Terminal()->KeyPress(enter);
    ASSERT_TRUE(host.waitForClient());
    ASSERT_TRUE(waitUntil([&] { return w.StatusText(0) == "Connected"; }));

    // Closing while online asks first; Cancel keeps window and session.
    ModalAnswerer cancel(QMessageBox::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(cancel.texts, QStringList{QString::fromUtf8("Trevant|您还在线上，强制退出吗？")});
    EXPECT_TRUE(w.Terminal()->IsConnected());
}

TEST(SessionCommandsTest, EmptyAddressSaysSoAndDoesNothingElse)
{
    SessionRig r;
    r.window.chooseSite = [] { return false; }; // the address book is cancelled
    r.session.Connect();
    EXPECT_EQ(r.window.addressBookShown, 1);
    EXPECT_TRUE(r.window.panel0History.isEmpty());
    EXPECT_TRUE(r.window.panels[2].startsWith("No site chosen"));
    EXPECT_TRUE(r.window.caption.isNull());
    EXPECT_EQ(r.term.TelnetCnx->GetState(), wsClosed);

    // A site chosen in the address book is connected to at once.
    TestHost host;
    r.window.chooseSite = [&] {
        r.state.SiteAddr = "127.0.0.1";
        r.state.SitePort = host.port();
        return true;
    };
    r.session.Connect();
    EXPECT_EQ(r.window.addressBookShown, 2);
    EXPECT_TRUE(r.window.reconnectOn);
    EXPECT_EQ(r.window.panels[2], ""); // the old word is gone
    ASSERT_TRUE(host.waitForClient());
}
