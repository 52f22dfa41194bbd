// Connections through a proxy: the proxy text of the address book, telnet
// and SSH sessions through SOCKS5 and HTTP proxies on loopback, a proxy's
// login asked of the user, and the failures a bad proxy gives.

#include "sshdhost.h"
#include "testproxy.h"

#include "telnet/proxysetting.h"

using namespace trevant;
using namespace trevant::test;

namespace {

struct LoginUi : TCnxUi {
    QStringList answer; // empty: cancel
    QList<TLoginQuestion> asked;
    bool TrustNewHostKey(const TSshHostKey &) override { return false; }
    void HostKeyChanged(const TSshHostKey &) override {}
    bool AnswerLogin(const TLoginQuestion &q, QStringList *out) override
    {
        asked << q;
        *out = answer;
        return !answer.isEmpty();
    }
};

// Connects through proxyText to the host; the events until connected.
QStringList connectThrough(TTnCnx &cnx, Recorder &r, const QString &host, const QString &port,
                           const QString &proxyText)
{
    r.attach(cnx);
    cnx.Host = host;
    cnx.Port = port;
    cnx.Proxy = proxyText;
    cnx.Connect();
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
            EXPECT_TRUE(setting.error.contains("socks5://host:port")) << setting.error.toStdString();
            continue;
        }
        EXPECT_EQ(setting.proxy.type(), c.type);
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
    EXPECT_EQ(ProxyWithoutPassword("socks5://me:se:cr@et@h:bad"), "socks5://me@h:bad");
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
        const QString login = c.user.isEmpty() ? QString() : "me:p%40ss";
        // The host's name goes to the proxy, which resolves it itself.
        ASSERT_EQ(connectThrough(cnx, r, "localhost", host.port(), proxy.url(login)),
                  QStringList({"connected:0"}));
        EXPECT_EQ(proxy.targets, QStringList({"localhost:" + host.port()}));
        EXPECT_EQ(proxy.logins, c.user.isEmpty() ? 0 : 1);
        ASSERT_TRUE(host.waitForClient());
        // Telnet as usual: an option is answered, data flows both ways.
        host.send(QByteArray("\xFF\xFB\x01hello", 8));
        ASSERT_TRUE(waitUntil([&] { return r.data == "hello"; }));
        ASSERT_TRUE(host.waitForReceived(3));
        EXPECT_EQ(host.received, QByteArray("\xFF\xFD\x01", 3));
        cnx.SendStr("typed");
        EXPECT_TRUE(host.waitForReceived(8));
        cnx.Close();
    }
}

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
            EXPECT_EQ(events, QStringList({"connected:10201", "closed:10201"}));
        }
    }
}

TEST(ProxyTest, BadProxiesSayWhat)
{
    TestHost host;
    TestProxy socks(TestProxy::Socks5, "me", "pw");
    TestProxy http(TestProxy::Http), open(TestProxy::Socks5);
    const QString nothingThere = "socks5://127.0.0.1:" + freeLoopbackPort();
    struct Case {
        const char *name;
        QString proxy, host;
        uint16_t code;
    };
    const Case cases[] = {
        {"nothing listens at the proxy", nothingThere, "127.0.0.1", TnErrProxyRefused},
        {"wrong proxy password", socks.url("me:nope"), "127.0.0.1", TnErrProxyAuthRequired},
        {"HTTP proxy cannot reach the host", http.url(), "elsewhere.invalid", TnErrConnectionRefused},
        {"SOCKS5 proxy cannot reach the host", open.url(), "elsewhere.invalid", TnErrConnectionRefused},
        {"proxy text not understood", "socks4://127.0.0.1:1080", "127.0.0.1", TnErrProxySetting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTnCnx cnx;
        Recorder r;
        const QString code = QString::number(c.code);
        EXPECT_EQ(connectThrough(cnx, r, c.host, host.port(), c.proxy),
                  QStringList({"connected:" + code, "closed:" + code}));
        EXPECT_STRNE(SocketErrorText(c.code), "Unknown error");
        if (c.code == TnErrProxySetting) {
            EXPECT_TRUE(cnx.ErrorDetail().contains("socks4")) << cnx.ErrorDetail().toStdString();
        }
    }
    EXPECT_EQ(host.accepted, 0);
}

TEST(ProxyTest, SshThroughSocks5)
{
    SshdHost sshd;
    if (!sshd.available())
        GTEST_SKIP() << "no sshd to test against: " << sshd.why().toStdString();
    TestProxy proxy(TestProxy::Socks5);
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
    Recorder r;
    ASSERT_EQ(connectThrough(cnx, r, SshdHost::address(), sshd.port(), proxy.url()),
              QStringList({"connected:0"}));
    EXPECT_EQ(proxy.targets, QStringList({"127.0.0.1:" + sshd.port()}));
    ASSERT_TRUE(waitUntil([&] { return r.data.contains("SIZE=24 80"); }));
    cnx.SendStr("through\r");
    EXPECT_TRUE(waitUntil([&] { return r.data.contains("echo:through"); }));
}
