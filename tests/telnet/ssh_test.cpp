// SSH sessions through the connection: against a real sshd on loopback
// (host keys, key login, the pseudo-terminal and its size, the raw byte
// stream, ZModem, the host's end and the user's), and against libssh's own
// server for the password and keyboard-interactive questions.

#include "sshdhost.h"
#include "sshloginhost.h"

#include "zmodem/zpmodem.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace trevant;
using namespace trevant::test;

namespace {

// Answers the connection's questions from a script and records them.
struct ScriptedUi : TCnxUi {
    bool trust = false;
    QList<TSshHostKey> newKeys, changedKeys;
    QList<TLoginQuestion> questions;
    QList<QStringList> answers; // one per question; a missing one cancels

    bool TrustNewHostKey(const TSshHostKey &key) override
    {
        newKeys << key;
        return trust;
    }
    void HostKeyChanged(const TSshHostKey &key) override { changedKeys << key; }
    bool AnswerLogin(const TLoginQuestion &q, QStringList *out) override
    {
        questions << q;
        if (answers.isEmpty())
            return false;
        *out = answers.takeFirst();
        return true;
    }
};

QString fingerprintOfFile(const QString &publicKey)
{
    QProcess keygen;
    keygen.start("ssh-keygen", {"-l", "-f", publicKey});
    keygen.waitForFinished(5000);
    const QList<QByteArray> parts = keygen.readAllStandardOutput().split(' ');
    return QString::fromLatin1(parts.value(1));
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : data)
        c = char(gen.generate());
    return data;
}

bool appendTo(const QString &file, const QByteArray &line)
{
    QFile f(file);
    return f.open(QIODevice::Append) && f.write(line) == line.size();
}

// One SSH connection with its recorder, its files in a folder of its own.
struct SshClient {
    explicit SshClient(const QString &port, TCnxUi *ui, const QString &address)
    {
        recorder.attach(cnx);
        cnx.UseSSH = true;
        cnx.Host = address;
        cnx.Port = port;
        cnx.Ssh.KnownHostsFile = dir.filePath("known_hosts");
        cnx.Ssh.GlobalKnownHostsFile = dir.filePath("global_known_hosts");
        cnx.CnxUi = ui;
    }
    bool connect()
    {
        cnx.Connect();
        return waitUntil([&] { return !recorder.events.isEmpty(); }, 15000);
    }
    bool waitForText(const QByteArray &text, int timeoutMs = 10000)
    {
        return waitUntil([&] { return recorder.data.contains(text); }, timeoutMs);
    }
    bool waitClosed() { return waitUntil([&] { return recorder.events.size() >= 2; }, 10000); }
    QByteArray knownHosts() const
    {
        QFile f(dir.filePath("known_hosts"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TTnCnx cnx;
    Recorder recorder;
};

class SshdTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sshd = new SshdHost; }
    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
    }
    void SetUp() override
    {
        if (!sshd->available())
            GTEST_SKIP() << "no sshd to test against: " << sshd->why().toStdString();
    }
    // A client that logs in with the authorized key.
    std::unique_ptr<SshClient> client(TCnxUi *ui)
    {
        auto c = std::make_unique<SshClient>(sshd->port(), ui, SshdHost::address());
        c->cnx.Ssh.Identities = {sshd->clientKey()};
        return c;
    }
    static SshdHost *sshd;
};

SshdHost *SshdTest::sshd = nullptr;

} // namespace

TEST(SshAddressTest, UserAndHost)
{
    struct Case {
        const char *address, *user, *host;
    };
    const Case cases[] = {
        {"bbs.example.org", "bbs", "bbs.example.org"},
        {"guest@bbs.example.org", "guest", "bbs.example.org"},
        {" guest@10.0.0.1 ", "guest", "10.0.0.1"},
        {"a@b@host", "a@b", "host"},          // the last '@' splits, as ssh does
        {"@host", "bbs", "host"},
        {"::1", "bbs", "::1"},
    };
    for (const Case &c : cases) {
        QString user, host;
        SplitUserHost(c.address, "bbs", &user, &host);
        EXPECT_EQ(user, c.user) << c.address;
        EXPECT_EQ(host, c.host) << c.address;
    }
}

TEST_F(SshdTest, NewHostKeyIsAskedAboutAndNeverTakenSilently)
{
    const QString fingerprint = fingerprintOfFile(sshd->hostPublicKey());
    ASSERT_TRUE(fingerprint.startsWith("SHA256:"));

    // Refused by the user, or with nobody to ask: no session, nothing recorded.
    ScriptedUi no;
    for (TCnxUi *ui : {static_cast<TCnxUi *>(&no), static_cast<TCnxUi *>(nullptr)}) {
        auto c = client(ui);
        ASSERT_TRUE(c->connect());
        ASSERT_TRUE(c->waitClosed());
        EXPECT_EQ(c->recorder.events, QStringList({"connected:12011", "closed:12011"}));
        EXPECT_TRUE(c->knownHosts().isEmpty());
    }
    ASSERT_EQ(no.newKeys.size(), 1);
    EXPECT_EQ(no.newKeys[0].fingerprint, fingerprint);
    EXPECT_EQ(no.newKeys[0].keyType, "ssh-ed25519");
    EXPECT_EQ(no.newKeys[0].host, "[127.0.0.1]:" + sshd->port());
    EXPECT_TRUE(no.questions.isEmpty());

    // Trusted: the key is recorded, and the next session asks nothing.
    ScriptedUi yes;
    yes.trust = true;
    auto c = client(&yes);
    ASSERT_TRUE(c->connect());
    EXPECT_EQ(c->recorder.events, QStringList({"connected:0"}));
    EXPECT_TRUE(c->knownHosts().contains("[127.0.0.1]:" + sshd->port().toLatin1()));
    c->cnx.Close();
    c->recorder.clear();
    ASSERT_TRUE(c->connect());
    EXPECT_EQ(c->recorder.events, QStringList({"connected:0"}));
    EXPECT_EQ(yes.newKeys.size(), 1);
}

TEST_F(SshdTest, ChangedHostKeyIsRefusedWithBothFingerprints)
{
    ScriptedUi ui;
    ui.trust = true; // would trust a new key; a changed one is another matter
    auto c = client(&ui);
    // Recorded for this host: some other ed25519 key.
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine(sshd->clientKey() + ".pub")));
    const QByteArray before = c->knownHosts();
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitClosed());
    EXPECT_EQ(c->recorder.events, QStringList({"connected:12012", "closed:12012"}));
    ASSERT_EQ(ui.changedKeys.size(), 1);
    EXPECT_EQ(ui.changedKeys[0].fingerprint, fingerprintOfFile(sshd->hostPublicKey()));
    EXPECT_EQ(ui.changedKeys[0].knownFingerprint, fingerprintOfFile(sshd->clientKey() + ".pub"));
    EXPECT_TRUE(ui.newKeys.isEmpty());
    EXPECT_TRUE(ui.questions.isEmpty()) << "no login is tried with an impostor";
    EXPECT_EQ(c->knownHosts(), before);
    EXPECT_TRUE(c->cnx.ErrorDetail().contains(ui.changedKeys[0].knownFingerprint));
}

TEST_F(SshdTest, SessionCarriesTheTerminalAsItIs)
{
    ScriptedUi ui;
    auto c = client(&ui);
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine()));
    c->cnx.WWindowSize(QPoint(100, 30));
    ASSERT_TRUE(c->connect());
    ASSERT_EQ(c->recorder.events, QStringList({"connected:0"}));
    EXPECT_TRUE(ui.newKeys.isEmpty());
    EXPECT_TRUE(c->cnx.IsConnected());

    // The greeting: GBK as sent, the login, the terminal type and the size.
    ASSERT_TRUE(c->waitForText("SIZE=30 100")) << c->recorder.data.constData();
    const QString user = SshdHost::address().section('@', 0, 0);
    EXPECT_TRUE(c->recorder.data.contains("\033[1;33m\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9\033[m "
                                          + user.toLatin1() + " TERM=vt100"));

    // The size follows the window.
    c->cnx.WWindowSize(QPoint(132, 43));
    c->cnx.SendStr("size\r");
    ASSERT_TRUE(c->waitForText("SIZE=43 132"));

    // Every byte value arrives once and unchanged: no telnet command is
    // taken out of the stream, and nothing telnet-like is sent back.
    c->cnx.SendStr("bytes\r");
    ASSERT_TRUE(c->waitForText("END"));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_TRUE(c->recorder.data.contains(all));

    // A flood arrives whole (the SSH window keeps being opened as it is read).
    c->recorder.clear();
    c->cnx.SendStr("flood\r");
    ASSERT_TRUE(c->waitForText("FLOODEND", 30000));
    EXPECT_EQ(c->recorder.data.count('x'), 4000000);

    // The host ends the session: as the end of a telnet session.
    c->recorder.clear();
    c->cnx.SendStr("q\r");
    ASSERT_TRUE(c->waitClosed() || c->waitForText("bye"));
    ASSERT_TRUE(waitUntil([&] { return c->recorder.has("closed:0"); }));
    EXPECT_TRUE(c->recorder.data.contains("bye"));
    EXPECT_EQ(c->recorder.events, QStringList({"display", "closed:0"}));
    EXPECT_FALSE(c->cnx.IsConnected());
    EXPECT_EQ(c->cnx.GetState(), wsClosed);
}

TEST_F(SshdTest, UserCloseEndsTheSessionAtOnce)
{
    ScriptedUi ui;
    auto c = client(&ui);
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine()));
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitForText("SIZE="));
    c->cnx.Close();
    EXPECT_EQ(c->recorder.events, QStringList({"connected:0", "closed:0"}));
    EXPECT_EQ(c->cnx.Send("x", 1), -1);
    // A new session on the same connection object works as the first.
    c->recorder.clear();
    ASSERT_TRUE(c->connect());
    EXPECT_EQ(c->recorder.events, QStringList({"connected:0"}));
    ASSERT_TRUE(c->waitForText("SIZE="));
}

TEST_F(SshdTest, LoginRefusedWhenNoKeyFits)
{
    ScriptedUi ui;
    auto c = client(&ui);
    ASSERT_TRUE(makeKey(c->dir.filePath("stranger")));
    c->cnx.Ssh.Identities = {c->dir.filePath("stranger")};
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine()));
    c->cnx.Host = "nobody-here@127.0.0.1";
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitClosed());
    EXPECT_EQ(c->recorder.events, QStringList({"connected:12014", "closed:12014"}));
    EXPECT_TRUE(ui.questions.isEmpty()) << "the host offers no password login";
}

TEST_F(SshdTest, ZModemDownloadOverSsh)
{
    QTemporaryDir files;
    QByteArray content;
    for (int i = 0; i < 64 * 1024; ++i)
        content.append(char((i * 7 + i / 256) & 0xFF)); // every byte value, 0xFF and 0x18 too
    const QString source = files.filePath("every-byte.bin");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ScriptedUi ui;
    auto c = client(&ui);
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine()));
    c->cnx.DownloadPath = files.filePath("in");
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitForText("SIZE="));
    c->cnx.SendStr("get " + source.toLocal8Bit() + "\r");
    const QString target = files.filePath("in/every-byte.bin");
    ASSERT_TRUE(waitUntil([&] {
        return c->cnx.ZModem() && !c->cnx.ZModem()->Running()
               && QFile(target).size() == content.size();
    }, 30000)) << c->recorder.data.right(200).toHex().constData();
    QFile got(target);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == content);
    EXPECT_FALSE(c->cnx.ZModem()->Failed());
    // The host's text after the transfer is the terminal's again, and the
    // session goes on.
    ASSERT_TRUE(c->waitForText("SENT rc=0"));
    EXPECT_EQ(c->cnx.ZModemMode(), smNone);
    c->cnx.SendStr("after\r");
    EXPECT_TRUE(c->waitForText("echo:after"));
}

// A batch of two files, many times over: each arrives whole without the
// engine having to ask again. (After the first run the engine's time-out is
// set beyond the test's deadline, so a stalled run fails instead of being
// rescued by a repeated request.)
TEST_F(SshdTest, ZModemBatchesOverSshDoNotStall)
{
    QTemporaryDir files;
    const QByteArray a = randomBytes(200 * 1024, 1), b = randomBytes(300 * 1024, 2);
    const QString pathA = files.filePath("a.txt"), pathB = files.filePath("b.bin");
    for (const auto &[path, data] : {std::pair{pathA, a}, std::pair{pathB, b}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    ScriptedUi ui;
    auto c = client(&ui);
    ASSERT_TRUE(appendTo(c->cnx.Ssh.KnownHostsFile, sshd->knownHostsLine()));
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitForText("SIZE="));
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        const QString into = files.filePath(QStringLiteral("in%1").arg(run));
        c->cnx.DownloadPath = into;
        if (c->cnx.ZModem())
            c->cnx.ZModem()->Timeout = 10 * 60 * 1000;
        const qsizetype mark = c->recorder.data.size();
        c->cnx.SendStr("batch " + pathA.toLocal8Bit() + " " + pathB.toLocal8Bit() + "\r");
        ASSERT_TRUE(waitUntil([&] { return c->recorder.data.indexOf("SENT rc=0", mark) >= 0; }, 30000))
            << "stalled at " << (c->cnx.ZModem() ? c->cnx.ZModem()->Offset() : -1);
        for (const auto &[name, data] : {std::pair{"a.txt", a}, std::pair{"b.bin", b}}) {
            QFile got(into + '/' + name);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << name;
            EXPECT_TRUE(got.readAll() == data) << name;
        }
        EXPECT_FALSE(c->cnx.ZModem()->Failed());
    }
}

// HOME names another folder than the account's home: SSH keeps to
// $HOME/.ssh, as its dialogs say. Its keys are tried, a trusted host key is
// recorded there, and a changed key shows the fingerprint recorded there.
TEST_F(SshdTest, KeysAndKnownHostsAreInHomeSsh)
{
    QTemporaryDir home;
    struct RestoreHome {
        QByteArray value = qgetenv("HOME");
        ~RestoreHome() { qputenv("HOME", value); }
    } restore;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString dotSsh = home.filePath(".ssh");
    ASSERT_TRUE(QDir().mkpath(dotSsh));
    ASSERT_TRUE(QFile::copy(sshd->clientKey(), dotSsh + "/id_ed25519"));
    ASSERT_TRUE(QFile::copy(sshd->clientKey() + ".pub", dotSsh + "/id_ed25519.pub"));
    QFile::setPermissions(dotSsh + "/id_ed25519", QFile::ReadOwner | QFile::WriteOwner);

    ScriptedUi ui;
    ui.trust = true;
    SshClient c(sshd->port(), &ui, SshdHost::address());
    c.cnx.Ssh.KnownHostsFile.clear(); // the user's own
    ASSERT_TRUE(c.connect());
    EXPECT_EQ(c.recorder.events, QStringList({"connected:0"})) << c.cnx.ErrorDetail().toStdString();
    ASSERT_EQ(ui.newKeys.size(), 1);
    EXPECT_EQ(ui.newKeys[0].knownHostsFile, dotSsh + "/known_hosts");
    QFile known(dotSsh + "/known_hosts");
    ASSERT_TRUE(known.open(QIODevice::ReadOnly));
    EXPECT_TRUE(known.readAll().contains("[127.0.0.1]:" + sshd->port().toLatin1()));
    known.close();
    c.cnx.Close();

    // The host's key recorded there is now another ed25519 key.
    ASSERT_TRUE(makeKey(c.dir.filePath("other")));
    ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
    known.write(sshd->knownHostsLine(c.dir.filePath("other.pub")));
    known.close();
    c.recorder.clear();
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.waitClosed());
    EXPECT_EQ(c.recorder.events, QStringList({"connected:12012", "closed:12012"}));
    ASSERT_EQ(ui.changedKeys.size(), 1);
    EXPECT_EQ(ui.changedKeys[0].knownFingerprint, fingerprintOfFile(c.dir.filePath("other.pub")));
    EXPECT_EQ(ui.changedKeys[0].knownHostsFile, dotSsh + "/known_hosts");
}

// --- password and keyboard-interactive logins

class SshLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.available())
            GTEST_SKIP() << "the libssh test server could not start";
    }
    std::unique_ptr<SshClient> client(TCnxUi *ui, const QString &address = "bbs@127.0.0.1")
    {
        auto c = std::make_unique<SshClient>(host.port(), ui, address);
        c->cnx.Ssh.Identities.clear();
        appendTo(c->cnx.Ssh.KnownHostsFile, host.knownHostsLine());
        return c;
    }
    SshLoginHost host;
};

TEST_F(SshLoginTest, PasswordAskedAgainAfterAWrongOne)
{
    ScriptedUi ui;
    ui.answers = {{"wrong"}, {"secret"}};
    auto c = client(&ui, "guest@127.0.0.1");
    c->cnx.WWindowSize(QPoint(90, 28));
    ASSERT_TRUE(c->connect());
    ASSERT_EQ(c->recorder.events, QStringList({"connected:0"}));
    ASSERT_TRUE(c->waitForText("LOGIN guest 90x28"));
    ASSERT_EQ(ui.questions.size(), 2);
    EXPECT_EQ(ui.questions[0].title, "guest@127.0.0.1");
    ASSERT_EQ(ui.questions[0].prompts.size(), 1);
    EXPECT_FALSE(ui.questions[0].prompts[0].echo);
    EXPECT_TRUE(ui.questions[0].instruction.isEmpty());
    EXPECT_FALSE(ui.questions[1].instruction.isEmpty()) << "the second ask says the first was wrong";
    // Typed bytes reach the host and come back.
    c->cnx.SendStr("hi");
    EXPECT_TRUE(c->waitForText("echo:hi"));
}

TEST_F(SshLoginTest, DefaultUserIsBbs)
{
    ScriptedUi ui;
    ui.answers = {{"secret"}};
    auto c = client(&ui, "127.0.0.1");
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->waitForText("LOGIN bbs "));
}

TEST_F(SshLoginTest, KeyboardInteractiveRound)
{
    host.methods = SSH_AUTH_METHOD_INTERACTIVE;
    host.prompts = {{"Password: ", false, "secret"}, {"Board: ", true, "Linux"}};
    ScriptedUi ui;
    ui.answers = {{"secret", "Linux"}};
    auto c = client(&ui);
    ASSERT_TRUE(c->connect());
    ASSERT_EQ(c->recorder.events, QStringList({"connected:0"}));
    ASSERT_TRUE(c->waitForText("LOGIN bbs 80x24"));
    ASSERT_EQ(ui.questions.size(), 1);
    const TLoginQuestion &q = ui.questions[0];
    EXPECT_TRUE(q.instruction.contains("Answer the questions."));
    ASSERT_EQ(q.prompts.size(), 2);
    EXPECT_EQ(q.prompts[0].text, "Password: ");
    EXPECT_FALSE(q.prompts[0].echo);
    EXPECT_EQ(q.prompts[1].text, "Board: ");
    EXPECT_TRUE(q.prompts[1].echo);
}

TEST_F(SshLoginTest, CancelledOrWrongLoginsEndTheAttempt)
{
    struct Case {
        const char *name;
        int methods;
        QList<QStringList> answers;
        const char *events;
        int questions;
    };
    const Case cases[] = {
        {"password cancelled", SSH_AUTH_METHOD_PASSWORD, {}, "connected:12015 closed:12015", 1},
        {"three wrong passwords", SSH_AUTH_METHOD_PASSWORD, {{"a"}, {"b"}, {"c"}, {"secret"}},
         "connected:12014 closed:12014", 3},
        {"questions cancelled", SSH_AUTH_METHOD_INTERACTIVE, {}, "connected:12015 closed:12015", 1},
    };
    host.prompts = {{"Password: ", false, "secret"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        host.methods = k.methods;
        ScriptedUi ui;
        ui.answers = k.answers;
        auto c = client(&ui);
        ASSERT_TRUE(c->connect());
        ASSERT_TRUE(c->waitClosed());
        EXPECT_EQ(c->recorder.events.join(' '), k.events);
        EXPECT_EQ(ui.questions.size(), k.questions);
    }
}
