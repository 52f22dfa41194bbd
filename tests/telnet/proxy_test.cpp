// Connections through a proxy: the proxy text of the address book, telnet
// and SSH sessions through SOCKS5 and HTTP proxies on loopback, a proxy's
// login asked of the user, and the failures a bad proxy gives.

#include "sshdhost.h"
#include "testproxy.h"

#include "telnet/proxysetting.h"
#include "telnet/proxytunnel.h"

using namespace trevant;
using namespace trevant::test;

namespace {

// Answers every question at once, without running the event loop, and records each question it is
// asked.
struct LoginUi : TCnxUi {
    QStringList answer; // empty: cancel
    QList<TLoginQuestion> asked;
    // Host-key questions are refused or ignored. Only proxy logins get an answer here.
    bool TrustNewHostKey(const TSshHostKey &) override { return false; }
    void HostKeyChanged(const TSshHostKey &) override {}
    bool AnswerLogin(const TLoginQuestion &q, QStringList *out) override
    {
        asked << q;
        *out = answer;
        // An empty answer returns false, which the connection reports as TnErrProxyLoginCancelled.
        return !answer.isEmpty();
    }
};

// Answers like a dialog: the event loop runs while the user types, and
// each question takes the next answer (none left: cancelled).
struct DialogUi : TCnxUi {
    QList<QStringList> answers;
    QList<TLoginQuestion> asked;
    QStringList eventsWhileAsked; // what the connection had said by then
    const Recorder *recorder = nullptr;
    bool TrustNewHostKey(const TSshHostKey &) override { return false; }
    void HostKeyChanged(const TSshHostKey &) override {}
    bool AnswerLogin(const TLoginQuestion &q, QStringList *out) override
    {
        asked << q;
        // A nested event loop runs for 300 ms so the connection's sockets and timers keep working
        // while the question is open, as they would under a modal dialog.
        QEventLoop typing;
        QTimer::singleShot(300, &typing, &QEventLoop::quit);
        typing.exec();
        // The recorder's events are copied at the moment of answering, so the test can check that
        // nothing was reported while the question was open.
        if (recorder)
            eventsWhileAsked = recorder->events;
        // Each call takes the next answer. Once the list is empty, false means the user cancelled.
        if (answers.isEmpty())
            return false;
        *out = answers.takeFirst();
        return true;
    }
};

// Connects through proxyText to the host; the events until connected.
QStringList connectThrough(TTnCnx &cnx, Recorder &r, const QString &host, const QString &port,
                           const QString &proxyText)
{
    // The recorder is attached before Connect so that no event is missed.
    r.attach(cnx);
    cnx.Host = host;
    cnx.Port = port;
    cnx.Proxy = proxyText;
    cnx.Connect();
    // Waits up to ten seconds for the first event. A success is "connected:0" alone. Any other
    // first event is expected to be followed by a close, so the function waits for a second event
    // before returning.
    waitUntil([&] { return !r.events.isEmpty(); }, 10000);
    if (!r.has("connected:0"))
        waitUntil([&] { return r.events.size() >= 2; });
    return r.events;
}

} // namespace

TEST(ProxySettingTest, Texts)
{
    struct Case {
        const char *text;
        bool valid;
        QNetworkProxy::ProxyType type;
        const char *host;
        int port;
        const char *user, *password;
    };
    // Empty or blank text means no proxy (DefaultProxy). A missing port takes the scheme's
    // default: 1080 for socks5 and 80 for http. Escaped user info is decoded. Rejected: other
    // schemes, text without a scheme, an empty host, a port above 65535, and any path other than
    // "/".
    const Case cases[] = {
        {"", true, QNetworkProxy::DefaultProxy, "", 0, "", ""},
        {"  ", true, QNetworkProxy::DefaultProxy, "", 0, "", ""},
        {"socks5://10.0.0.1:1081", true, QNetworkProxy::Socks5Proxy, "10.0.0.1", 1081, "", ""},
        {"SOCKS5://proxy.example.org", true, QNetworkProxy::Socks5Proxy, "proxy.example.org", 1080, "", ""},
        {"http://proxy:3128/", true, QNetworkProxy::HttpProxy, "proxy", 3128, "", ""},
        {"http://proxy", true, QNetworkProxy::HttpProxy, "proxy", 80, "", ""},
        {"socks5://me:p%40ss%3Aw@h:1", true, QNetworkProxy::Socks5Proxy, "h", 1, "me", "p@ss:w"},
        {"http://only-user@h:8080", true, QNetworkProxy::HttpProxy, "h", 8080, "only-user", ""},
        {"socks4://h:1080", false, {}, "", 0, "", ""},
        {"h:1080", false, {}, "", 0, "", ""},
        {"socks5://", false, {}, "", 0, "", ""},
        {"socks5://h:99999", false, {}, "", 0, "", ""},
        {"http://h:8080/path", false, {}, "", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const TProxySetting setting = ParseProxy(c.text);
        EXPECT_EQ(setting.valid, c.valid);
        if (!c.valid) {
            // Every rejection quotes the expected form of the text, so the user sees how to write
            // it.
            EXPECT_TRUE(setting.error.contains("socks5://host:port")) << setting.error.toStdString();
            continue;
        }
        EXPECT_EQ(setting.proxy.type(), c.type);
        // DefaultProxy has no host, port or login to compare.
        if (c.type == QNetworkProxy::DefaultProxy)
            continue;
        EXPECT_EQ(setting.proxy.hostName(), c.host);
        EXPECT_EQ(setting.proxy.port(), c.port);
        EXPECT_EQ(setting.proxy.user(), c.user);
        EXPECT_EQ(setting.proxy.password(), c.password);
    }
}

TEST(ProxySettingTest, PasswordLeftOutOfCommandLines)
{
    EXPECT_EQ(ProxyWithoutPassword("socks5://me:secret@h:1080"), "socks5://me@h:1080");
    EXPECT_EQ(ProxyWithoutPassword("http://me@h:8080"), "http://me@h:8080");
    EXPECT_EQ(ProxyWithoutPassword("socks5://h:1080"), "socks5://h:1080");
    // Even in malformed text, everything from the first colon of the user info up to the last "@"
    // is dropped, and the rest is kept as written.
    EXPECT_EQ(ProxyWithoutPassword("socks5://me:se:cr@et@h:bad"), "socks5://me@h:bad");
}

// The handshakes as bytes: what goes to the proxy, what of its answer is
// taken (never the BBS's bytes after it), and what each answer means.
TEST(ProxyTunnelTest, Handshakes)
{
    // Each Exchange stands for one Feed call: the bytes in, the bytes the tunnel must send back,
    // the step it reports, and how many input bytes it consumed.
    struct Exchange {
        QByteArray in;   // from the proxy, in one read
        QByteArray out;  // what goes back
        TProxyTunnel::TStep step;
        // used counts only the proxy's answer. In the first case, success plus "BBS" is 13 bytes
        // but used is 10, which leaves the 3 BBS bytes for the session.
        int used;
    };
    struct Case {
        const char *name;
        TProxyTunnel::TKind kind;
        const char *host, *user, *password;
        QByteArray start;
        QList<Exchange> exchanges;
        uint16_t error;
    };
    const QByteArray ipv4Request("\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x17", 10);
    const QByteArray success("\x05\x00\x00\x01\0\0\0\0\0\0", 10);
    const QByteArray greeting("\x05\x02\x00\x02", 4);
    using P = TProxyTunnel;
    // A partial answer gives ptWait with used 0: nothing is consumed until a whole reply has
    // arrived. In the second HTTP exchange, a 25-byte 100 Continue head and a 27-byte 200 head
    // make 52 bytes, which is everything before "BBS". An answer longer than HeadMax with no end
    // fails without consuming anything.
    const Case cases[] = {
        {"SOCKS5 without a login, the BBS's bytes left", P::Socks5, "127.0.0.1", "", "", greeting,
         {{QByteArray("\x05\x00", 2), ipv4Request, P::ptWait, 2},
          {QByteArray("\x05\x00\x00", 3), {}, P::ptWait, 0},
          {success + "BBS", {}, P::ptOpen, 10}}, 0},
        {"SOCKS5 to a name", P::Socks5, "bbs.example.org", "", "", greeting,
         {{QByteArray("\x05\x00", 2), QByteArray("\x05\x01\x00\x03\x0f" "bbs.example.org\x00\x17", 22), P::ptWait, 2},
          {QByteArray("\x05\x00\x00\x03\x03" "abc\x00\x17", 10), {}, P::ptOpen, 10}}, 0},
        {"SOCKS5 to an IPv6 address", P::Socks5, "::1", "", "", greeting,
         {{QByteArray("\x05\x00", 2), QByteArray("\x05\x01\x00\x04", 4) + QByteArray(15, 0) + '\x01' + QByteArray("\x00\x17", 2), P::ptWait, 2}}, 0},
        {"SOCKS5 login", P::Socks5, "127.0.0.1", "me", "pw", greeting,
         {{QByteArray("\x05\x02", 2), QByteArray("\x01\x02me\x02pw", 7), P::ptWait, 2},
          {QByteArray("\x01\x00", 2), ipv4Request, P::ptWait, 2},
          {success, {}, P::ptOpen, 10}}, 0},
        {"SOCKS5 login refused", P::Socks5, "127.0.0.1", "me", "nope", greeting,
         {{QByteArray("\x05\x02", 2), QByteArray("\x01\x02me\x04nope", 9), P::ptWait, 2},
          {QByteArray("\x01\x01", 2), {}, P::ptLogin, 2}}, 0},
        {"SOCKS5 login wanted, none given", P::Socks5, "127.0.0.1", "me", "", greeting,
         {{QByteArray("\x05\x02", 2), {}, P::ptLogin, 2}}, 0},
        {"SOCKS5: the BBS refused", P::Socks5, "127.0.0.1", "", "", greeting,
         {{QByteArray("\x05\x00", 2), ipv4Request, P::ptWait, 2},
          {QByteArray("\x05\x05\x00\x01\0\0\0\0\0\0", 10), {}, P::ptFailed, 10}}, TnErrProxyTargetRefused},
        {"SOCKS5: not allowed", P::Socks5, "127.0.0.1", "", "", greeting,
         {{QByteArray("\x05\x00", 2), ipv4Request, P::ptWait, 2},
          {QByteArray("\x05\x02\x00\x01\0\0\0\0\0\0", 10), {}, P::ptFailed, 10}}, TnErrProxyForbidden},
        {"SOCKS5: no login method in common", P::Socks5, "127.0.0.1", "", "", greeting,
         {{QByteArray("\x05\xff", 2), {}, P::ptFailed, 2}}, TnErrProxyProtocol},
        {"not a SOCKS5 proxy", P::Socks5, "127.0.0.1", "", "", greeting,
         {{"HTTP/1.1 400 Bad Request\r\n\r\n", {}, P::ptFailed, 2}}, TnErrProxyProtocol},
        {"HTTP", P::Http, "bbs.example.org", "", "",
         "CONNECT bbs.example.org:23 HTTP/1.1\r\nHost: bbs.example.org:23\r\n\r\n",
         {{"HTTP/1.1 200 Connection established\r\n", {}, P::ptWait, 0},
          {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nVia: x\r\n\r\nBBS", {}, P::ptOpen, 52}}, 0},
        {"HTTP with a login, to an IPv6 address", P::Http, "::1", "me", "pw",
         "CONNECT [::1]:23 HTTP/1.1\r\nHost: [::1]:23\r\nProxy-Authorization: Basic bWU6cHc=\r\n\r\n",
         {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", {}, P::ptLogin, 73}}, 0},
        {"HTTP refusal in the proxy's words, printable", P::Http, "bbs.example.org", "", "",
         "CONNECT bbs.example.org:23 HTTP/1.1\r\nHost: bbs.example.org:23\r\n\r\n",
         {{"HTTP/1.1 403 \x1b[31mNo\r\n\r\n", {}, P::ptFailed, 24}}, TnErrProxyForbidden},
        {"HTTP answer without end", P::Http, "bbs.example.org", "", "",
         "CONNECT bbs.example.org:23 HTTP/1.1\r\nHost: bbs.example.org:23\r\n\r\n",
         {{QByteArray(P::HeadMax + 10, 'x'), {}, P::ptFailed, 0}}, TnErrProxyProtocol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case targets port 23, so the expected requests above all name it.
        TProxyTunnel t(c.kind, c.host, 23, c.user, c.password);
        EXPECT_EQ(t.Start(), c.start);
        // step holds the last step reported, so the failure checks run against the outcome of the
        // final exchange.
        TProxyTunnel::TStep step = TProxyTunnel::ptWait;
        for (const Exchange &e : c.exchanges) {
            qsizetype used = -1;
            QByteArray out;
            step = t.Feed(e.in.constData(), e.in.size(), used, out);
            EXPECT_EQ(step, e.step);
            EXPECT_EQ(used, e.used);
            EXPECT_EQ(out, e.out);
        }
        // A failure's Detail must be non-empty, no longer than DetailMax, and printable only (the
        // 403 case carries an escape character). It must never contain the password "nope".
        if (step == TProxyTunnel::ptFailed) {
            EXPECT_EQ(t.Error(), c.error);
            EXPECT_FALSE(t.Detail().isEmpty());
            EXPECT_LE(t.Detail().size(), TProxyTunnel::DetailMax);
            for (const QChar ch : t.Detail())
                EXPECT_TRUE(ch.isPrint()) << t.Detail().toStdString();
            EXPECT_FALSE(t.Detail().contains("nope"));
        }
    }
}

TEST(ProxyTest, TelnetThroughEachKindOfProxy)
{
    struct Case {
        const char *name;
        TestProxy::Kind kind;
        QByteArray user, password;
    };
    const Case cases[] = {
        {"SOCKS5", TestProxy::Socks5, {}, {}},
        {"SOCKS5 with a login", TestProxy::Socks5, "me", "p@ss"},
        {"HTTP", TestProxy::Http, {}, {}},
        {"HTTP with a login", TestProxy::Http, "me", "p@ss"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        TestProxy proxy(c.kind, c.user, c.password);
        TTnCnx cnx;
        Recorder r;
        // The password in the login text is percent-escaped so that its "@" survives the URL form.
        // It has to match the proxy's "p@ss".
        const QString login = c.user.isEmpty() ? QString() : "me:p%40ss";
        // The host's name goes to the proxy, which resolves it itself.
        ASSERT_EQ(connectThrough(cnx, r, "localhost", host.port(), proxy.url(login)),
                  QStringList({"connected:0"}));
        // The proxy receives exactly one target, still named "localhost" rather than resolved.
        EXPECT_EQ(proxy.targets, QStringList({"localhost:" + host.port()}));
        EXPECT_EQ(proxy.logins, c.user.isEmpty() ? 0 : 1);
        ASSERT_TRUE(host.waitForClient());
        // Telnet as usual: an option is answered, data flows both ways.
        host.send(QByteArray("\xFF\xFB\x01hello", 8));
        ASSERT_TRUE(waitUntil([&] { return r.data == "hello"; }));
        ASSERT_TRUE(host.waitForReceived(3));
        EXPECT_EQ(host.received, QByteArray("\xFF\xFD\x01", 3));
        cnx.SendStr("typed");
        // 8 bytes in total: the 3 already received plus "typed".
        EXPECT_TRUE(host.waitForReceived(8));
        cnx.Close();
    }
}

// The proxy requires a login but the text carries none, so the connection asks CnxUi exactly once:
// two prompts, under a title naming the proxy's port.
TEST(ProxyTest, ProxyLoginAskedWhenTheTextHasNone)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "cancelled");
        TestHost host;
        TestProxy proxy(TestProxy::Socks5, "me", "pw");
        LoginUi ui;
        if (answered)
            ui.answer = {"me", "pw"};
        TTnCnx cnx;
        cnx.CnxUi = &ui;
        Recorder r;
        const QStringList events = connectThrough(cnx, r, "127.0.0.1", host.port(), proxy.url());
        ASSERT_EQ(ui.asked.size(), 1);
        EXPECT_EQ(ui.asked[0].prompts.size(), 2);
        EXPECT_TRUE(ui.asked[0].title.contains(QString::number(proxy.port())));
        if (answered) {
            EXPECT_EQ(events, QStringList({"connected:0"}));
        } else {
            // A cancel is reported as a failed connect, then a close, both with the same code.
            const QString code = QString::number(TnErrProxyLoginCancelled);
            EXPECT_EQ(events, QStringList({"connected:" + code, "closed:" + code}));
        }
    }
}

// The login asked while the proxy waits: the attempt stays under way (no
// failure is reported meanwhile), one connection reaches the host and the
// session works. A refused password is said so, the user name kept; a user
// name in the proxy text is offered; cancelling says so.
TEST(ProxyTest, LoginFromTheDialog)
{
    struct Case {
        const char *name;
        TestProxy::Kind kind;
        QString credentials;               // in the proxy text
        QList<QStringList> answers;
        QStringList events;
        QStringList users;                 // the user name each question offers
    };
    const QString ok = "connected:0";
    const QString cancelled = QString::number(TnErrProxyLoginCancelled);
    const Case cases[] = {
        {"SOCKS5", TestProxy::Socks5, "", {{"me", "pw"}}, {ok}, {""}},
        {"HTTP", TestProxy::Http, "", {{"me", "pw"}}, {ok}, {""}},
        {"SOCKS5, user in the text", TestProxy::Socks5, "me", {{"me", "pw"}}, {ok}, {"me"}},
        {"SOCKS5, wrong password first", TestProxy::Socks5, "", {{"me", "nope"}, {"me", "pw"}}, {ok}, {"", "me"}},
        {"HTTP, wrong password first", TestProxy::Http, "", {{"me", "nope"}, {"me", "pw"}}, {ok}, {"", "me"}},
        {"SOCKS5, cancelled", TestProxy::Socks5, "", {}, {"connected:" + cancelled, "closed:" + cancelled}, {""}},
        {"HTTP, cancelled", TestProxy::Http, "", {}, {"connected:" + cancelled, "closed:" + cancelled}, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        TestProxy proxy(c.kind, "me", "pw");
        DialogUi ui;
        ui.answers = c.answers;
        TTnCnx cnx;
        cnx.CnxUi = &ui;
        Recorder r;
        ui.recorder = &r;
        r.attach(cnx);
        cnx.Host = "127.0.0.1";
        cnx.Port = host.port();
        cnx.Proxy = proxy.url(c.credentials);
        cnx.Connect();
        // Waits for as many events as expected, then settles for 100 ms so that any extra event
        // still shows up in the comparison below.
        ASSERT_TRUE(waitUntil([&] { return r.events.size() >= c.events.size(); }, 15000));
        settle(100);
        EXPECT_EQ(r.events, c.events);
        // If this list is non-empty, a failure or connect was reported while the question was
        // still open.
        EXPECT_TRUE(ui.eventsWhileAsked.isEmpty()) << ui.eventsWhileAsked.join(' ').toStdString();
        ASSERT_EQ(ui.asked.size(), c.users.size());
        for (int i = 0; i < ui.asked.size(); ++i) {
            ASSERT_EQ(ui.asked[i].prompts.size(), 2);
            // The first question offers the user name from the proxy text, if any. After a refused
            // password, the next question offers the user name typed before.
            EXPECT_EQ(ui.asked[i].prompts[0].value, c.users[i]);
            EXPECT_TRUE(ui.asked[i].prompts[1].value.isEmpty()) << "a password is never offered";
            // Only the questions after the first mention the refusal.
            EXPECT_EQ(ui.asked[i].instruction.contains("refused"), i > 0);
        }
        // On a cancel, the host must never have accepted a connection and the proxy must hold no
        // client.
        if (c.events != QStringList{ok}) {
            EXPECT_EQ(host.accepted, 0);
            EXPECT_EQ(proxy.openClients(), 0);
            continue;
        }
        // Only the accepted login is counted, even when a wrong password was tried first.
        EXPECT_EQ(proxy.logins, 1);
        ASSERT_TRUE(host.waitForClient());
        host.send("banner");
        ASSERT_TRUE(waitUntil([&] { return r.data == "banner"; }));
        cnx.SendStr("typed");
        EXPECT_TRUE(host.waitForReceived(5));
        EXPECT_EQ(host.accepted, 1);
        EXPECT_EQ(proxy.openClients(), 1) << "no connection is left behind";
        cnx.Close();
        // Closing the session must also end the proxy's client connection.
        EXPECT_TRUE(waitUntil([&] { return proxy.openClients() == 0; }));
    }
}

// What an HTTP proxy answers is said: its refusals by name, with its own
// status line; CONNECT names the host and port in its Host header too.
TEST(ProxyTest, HttpProxyAnswersSayWhatHappened)
{
    TestHost host;
    struct Case {
        QByteArray answer;
        uint16_t code;
    };
    // 401 and 407 both map to TnErrProxyAuthRequired and 502 to TnErrProxyUnreachable. A status
    // not listed, such as 418, becomes a protocol error.
    const Case cases[] = {
        {"401 Unauthorized", TnErrProxyAuthRequired},
        {"403 Forbidden", TnErrProxyForbidden},
        {"407 Proxy Authentication Required", TnErrProxyAuthRequired},
        {"502 Bad Gateway", TnErrProxyUnreachable},
        {"418 I'm a teapot", TnErrProxyProtocol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.constData());
        TestProxy proxy(TestProxy::Http);
        proxy.answer = c.answer;
        TTnCnx cnx;
        Recorder r;
        const QString code = QString::number(c.code);
        EXPECT_EQ(connectThrough(cnx, r, "localhost", host.port(), proxy.url()),
                  QStringList({"connected:" + code, "closed:" + code}));
        // ErrorDetail carries the proxy's own status words, so the user sees what the proxy said.
        EXPECT_TRUE(cnx.ErrorDetail().contains(QString::fromLatin1(c.answer))) << cnx.ErrorDetail().toStdString();
        ASSERT_EQ(proxy.requests.size(), 1);
        // The request head is split on newlines and each line trimmed, so the carriage returns do
        // not affect the comparisons.
        QList<QByteArray> head = proxy.requests[0].split('\n');
        for (QByteArray &line : head)
            line = line.trimmed();
        EXPECT_EQ(head.value(0), "CONNECT localhost:" + host.port().toLatin1() + " HTTP/1.1");
        EXPECT_TRUE(head.contains("Host: localhost:" + host.port().toLatin1())) << proxy.requests[0].constData();
    }
    // The proxy refuses every attempt, so the host never sees a connection.
    EXPECT_EQ(host.accepted, 0);
}

TEST(ProxyTest, BadProxiesSayWhat)
{
    TestHost host;
    TestProxy socks(TestProxy::Socks5, "me", "pw");
    TestProxy http(TestProxy::Http), open(TestProxy::Socks5);
    // A free loopback port with nothing listening on it makes the proxy itself refuse the
    // connection.
    const QString nothingThere = "socks5://127.0.0.1:" + freeLoopbackPort();
    struct Case {
        const char *name;
        QString proxy, host;
        uint16_t code;
    };
    const Case cases[] = {
        {"nothing listens at the proxy", nothingThere, "127.0.0.1", TnErrProxyRefused},
        {"wrong proxy password", socks.url("me:nope"), "127.0.0.1", TnErrProxyLoginRefused},
        {"proxy wants a login, none given", socks.url(), "127.0.0.1", TnErrProxyAuthRequired},
        {"HTTP proxy cannot reach the host", http.url(), "elsewhere.invalid", TnErrProxyUnreachable},
        {"SOCKS5 proxy: the host refused", open.url(), "elsewhere.invalid", TnErrProxyTargetRefused},
        {"proxy text not understood", "socks4://127.0.0.1:1080", "127.0.0.1", TnErrProxySetting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTnCnx cnx;
        Recorder r;
        const QString code = QString::number(c.code);
        EXPECT_EQ(connectThrough(cnx, r, c.host, host.port(), c.proxy),
                  QStringList({"connected:" + code, "closed:" + code}));
        // Every code has its own text, and that text names the proxy, so the user can tell whose
        // refusal it is.
        EXPECT_STRNE(SocketErrorText(c.code), "Unknown error");
        // Whose refusal it is, the proxy's or the BBS's.
        const QString text = QString::fromLatin1(SocketErrorText(c.code));
        EXPECT_TRUE(text.contains("proxy", Qt::CaseInsensitive)) << text.toStdString();
        if (c.code == TnErrProxySetting) {
            // For unreadable proxy text, the detail quotes the offending scheme.
            EXPECT_TRUE(cnx.ErrorDetail().contains("socks4")) << cnx.ErrorDetail().toStdString();
        }
    }
    EXPECT_EQ(host.accepted, 0);
}

// SSH through a SOCKS5 proxy whose login is asked in a dialog: the same
// one attempt, which connects once the user has answered.
TEST(ProxyTest, SshThroughSocks5WithALoginFromTheDialog)
{
    SshdHost sshd;
    if (!sshd.available())
        GTEST_SKIP() << "no sshd to test against: " << sshd.why().toStdString();
    TestProxy proxy(TestProxy::Socks5, "me", "pw");
    DialogUi ui;
    ui.answers = {{"me", "pw"}};
    // The known_hosts file holds only the test sshd's line, and the global file points to a name
    // never created in the fresh folder, so the host key is checked against that one line alone.
    QTemporaryDir dir;
    {
        QFile known(dir.filePath("known_hosts"));
        ASSERT_TRUE(known.open(QIODevice::WriteOnly));
        known.write(sshd.knownHostsLine());
    }
    TTnCnx cnx;
    cnx.UseSSH = true;
    cnx.Ssh.KnownHostsFile = dir.filePath("known_hosts");
    cnx.Ssh.GlobalKnownHostsFile = dir.filePath("none");
    cnx.Ssh.Identities = {sshd.clientKey()};
    cnx.CnxUi = &ui;
    Recorder r;
    ui.recorder = &r;
    ASSERT_EQ(connectThrough(cnx, r, SshdHost::address(), sshd.port(), proxy.url()),
              QStringList({"connected:0"}));
    EXPECT_EQ(ui.asked.size(), 1);
    EXPECT_TRUE(ui.eventsWhileAsked.isEmpty());
    // The proxy is asked for the sshd's address and port, once.
    EXPECT_EQ(proxy.targets, QStringList({"127.0.0.1:" + sshd.port()}));
    // The data waited for comes over SSH through the tunnel. The typed text then has to come back
    // prefixed with "echo:".
    ASSERT_TRUE(waitUntil([&] { return r.data.contains("SIZE=24 80"); }));
    cnx.SendStr("through\r");
    EXPECT_TRUE(waitUntil([&] { return r.data.contains("echo:through"); }));
}
