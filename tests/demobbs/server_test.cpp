// The demonstration BBS end to end over loopback, one scripted telnet client
// or several: negotiation, the walk from the main menu to a long article
// read page by page, posting, mail and message notices, ZModem both ways,
// hostile clients, and the program's command line. Screens are checked on
// the rows the recogniser reads.

#include "bbsclient.h"
#include "telnet/tncnx.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <random>

using namespace trevant;
using namespace trevant::test;

namespace {

const QByteArray MoreBelow = "\x1b[0;1;44;32m" + gbkOf("下面还有喔");

// From the main menu to the article list of the board Test.
bool openTestBoard(BbsClient &c)
{
    c.send("E\r");
    if (!c.waitRow(0, "分类讨论区"))
        return false;
    c.send("0\r");
    if (!c.waitRow(0, "讨论区列表"))
        return false;
    c.send("\r");
    return c.waitRow(0, "版主") && c.rowHas(0, "讨论区 [Test]");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a whole-article download keeps of one page as it arrives: a page that
// follows another loses everything before its first LF CR (the redraw and
// the line repeated from the page before); the status line is cut off
// before its colour sequence.
QByteArray capturedPart(QByteArray block, bool follows)
{
    if (follows) {
        const qsizetype i = block.indexOf("\n\r");
        if (i >= 0)
            block = block.mid(i);
    }
    const qsizetype status = block.indexOf(MoreBelow);
    return status >= 0 ? block.left(status) : block;
}

} // namespace

TEST(DemoBbsServer, NegotiatesLikeABbsAndDrawsForTheReportedSize)
{
    TestServer server;
    struct Case {
        int cols, rows;
        const char *size;
    };
    for (const Case &c : {Case{80, 24, "80 x 24"}, Case{100, 30, "100 x 30"}}) {
        SCOPED_TRACE(c.size);
        BbsClient client(server.port(), c.cols, c.rows);
        ASSERT_TRUE(client.login());
        // The offers come first, before any screen.
        EXPECT_TRUE(client.wire.startsWith(QByteArray("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfd\x18")));
        // Our WONT ECHO is not answered: no negotiation loop. The only
        // command after the offers asks for the terminal type.
        EXPECT_EQ(client.wire.mid(12).count(char(0xff)), 2);
        EXPECT_TRUE(client.wire.contains(QByteArray("\xff\xfa\x18\x01\xff\xf0", 6)));

        // The footer sits on the last row of the reported height.
        EXPECT_TRUE(client.rowHas(c.rows - 1, "帐号[guest]"));
        client.send("C\r");
        ASSERT_TRUE(client.waitScreen("终端类型"));
        EXPECT_TRUE(client.screenHas("VT100"));
        EXPECT_TRUE(client.screenHas(c.size));
    }
}

TEST(DemoBbsServer, TheClientsOwnTelnetConnectionLogsIn)
{
    TestServer server;
    TTnCnx cnx;
    TTermScreen screen;
    cnx.Host = QStringLiteral("127.0.0.1");
    cnx.Port = QString::number(server.port());
    cnx.OnDataAvailable = [&](TTnCnx *, const char *buffer, int len) {
        screen.WriteStr(QByteArray(buffer, len));
    };
    const auto row = [&](int r) { return QByteArray(screen.GetLines(r)->text()); };
    cnx.Connect();
    ASSERT_TRUE(waitUntil([&] { return row(3).contains(gbkOf("请输入帐号")); }));
    cnx.SendStr("guest\r\n");
    ASSERT_TRUE(waitUntil([&] { return row(0).contains(gbkOf("主选单")); }));
    EXPECT_TRUE(row(23).contains("guest")) << "the footer on the row the recogniser reads";
}

TEST(DemoBbsServer, WalksToTheLongArticleAndPagesThroughItWithOneLineOverlap)
{
    TestServer server;
    for (int rows : {24, 30}) {
        SCOPED_TRACE(rows);
        BbsClient c(server.port(), 80, rows);
        ASSERT_TRUE(c.login());
        EXPECT_TRUE(c.rowHas(0, "您有信件")) << "the seeded welcome mail is unread";
        ASSERT_TRUE(openTestBoard(c));
        EXPECT_TRUE(c.rowHas(0, "版主: SYSOP"));
        // The list opens on the newest article; Home goes to the long one.
        c.send("\x1b[1~");
        ASSERT_TRUE(waitUntil([&] { return c.row(3).startsWith(">"); }));
        EXPECT_TRUE(c.rowHas(3, "【长文】"));

        qsizetype mark = c.data.size();
        c.send("\r");
        ASSERT_TRUE(c.waitRow(c.bottom(), "下面还有喔"));
        EXPECT_TRUE(c.rowHas(0, "发信人: SYSOP"));
        EXPECT_TRUE(c.rowHas(c.bottom(), QStringLiteral("第(1-%1)行").arg(rows - 1).toUtf8().constData()));
        QByteArray page = c.data.mid(mark);
        EXPECT_TRUE(page.contains(MoreBelow)) << "the status line keeps the recorded server's colours";
        EXPECT_GT(page.count("\n"), rows - 3);
        EXPECT_EQ(page.count("\n"), page.count("\n\r")) << "lines end in LF CR";

        QByteArray capture = capturedPart(page, false);
        int pages = 1;
        while (!c.rowHas(c.bottom(), "阅读文章") && pages < 20) {
            mark = c.data.size();
            c.send(" ");
            ASSERT_TRUE(waitUntil([&] {
                const QByteArray b = c.data.mid(mark);
                return b.contains(MoreBelow) || b.contains(gbkOf("阅读文章"));
            }));
            capture += capturedPart(c.data.mid(mark), true);
            ++pages;
        }
        ASSERT_TRUE(c.rowHas(c.bottom(), "阅读文章"));
        EXPECT_TRUE(c.screenHas("全文完"));
        // Every numbered line reaches the capture exactly once.
        for (int n = 1; n <= 120; ++n) {
            const QByteArray line = gbkOf("第 ") + QByteArray::number(n).rightJustified(3, '0') + gbkOf(" 行");
            EXPECT_EQ(capture.count(line), 1) << "line " << n;
        }
        EXPECT_GT(pages, 120 / (rows - 1));

        // Left goes back to the list, on the article just read.
        c.send("\x1b[D");
        ASSERT_TRUE(c.waitRow(0, "版主"));
        EXPECT_TRUE(c.row(3).startsWith(">"));
    }
}

TEST(DemoBbsServer, PostIsSavedWholeAndSurvivesARestart)
{
    QTemporaryDir folder;
    const QString dir = folder.path();
    {
        TestServer server(dir);
        BbsClient c(server.port());
        ASSERT_TRUE(c.login());
        ASSERT_TRUE(openTestBoard(c));
        c.send("\x10"); // Ctrl-P
        ASSERT_TRUE(c.waitRow(c.bottom(), "标题:"));
        c.type("测试发文：编辑器\r");
        ASSERT_TRUE(c.waitRow(c.bottom(), "开始编辑"));
        c.send("\r");
        ASSERT_TRUE(c.waitRow(c.bottom(), "Ctrl-Q")) << "the editor's help line";
        // As Trevant's post writer sends a post: lines ending in CR LF, with
        // a colour sequence, in one piece.
        c.send(gbkOf("第一行中文\r\n") + "\x1b[1;31m" + gbkOf("红字") + "\x1b[m\r\nplain ASCII\r\n");
        ASSERT_TRUE(c.waitScreen("plain ASCII"));
        EXPECT_TRUE(c.rowHas(1, "*[1;31m")) << "colour sequences show as text in the editor";
        c.send("\x11"); // Ctrl-Q: help, any key back
        ASSERT_TRUE(c.waitScreen("编辑器求救画面"));
        c.send(" ");
        ASSERT_TRUE(c.waitRow(c.bottom(), "Ctrl-Q"));
        c.send("\x17"); // Ctrl-W
        ASSERT_TRUE(c.waitRow(0, "转信")) << "the posting mode question";
        c.send("L");
        ASSERT_TRUE(c.waitRow(0, "版主"));
        EXPECT_TRUE(c.screenHas("测试发文：编辑器"));
    }
    const QStringList names = QDir(dir + "/boards/Test").entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names, QStringList({"000001.txt", "000002.txt", "000003.txt", "000004.txt"}))
        << "no temporary file is left behind";
    const QByteArray stored = readFile(dir + "/boards/Test/000004.txt");
    EXPECT_TRUE(stored.startsWith(gbkOf("发信人: guest")));
    EXPECT_TRUE(stored.contains(gbkOf("标  题: 测试发文：编辑器\n")));
    EXPECT_TRUE(stored.contains(gbkOf("第一行中文\n\x1b[1;31m红字\x1b[m\nplain ASCII\n--\n")));

    TestServer again(dir);
    BbsClient c(again.port());
    ASSERT_TRUE(c.login());
    ASSERT_TRUE(openTestBoard(c));
    EXPECT_TRUE(c.screenHas("测试发文：编辑器"));
    c.send("\r");
    ASSERT_TRUE(c.waitRow(c.bottom(), "阅读文章"));
    EXPECT_TRUE(c.screenHas("红字"));
}

TEST(DemoBbsServer, UnreadMailIsAnnouncedUntilRead)
{
    TestServer server;
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    EXPECT_TRUE(c.rowHas(0, "您有信件"));
    c.send("M\r");
    ASSERT_TRUE(c.waitRow(0, "处理信笺"));
    c.send("N\r");
    ASSERT_TRUE(c.waitRow(0, "读取 SYSOP 寄来的"));
    c.send("Y");
    ASSERT_TRUE(c.waitRow(0, "寄信人: SYSOP"));
    ASSERT_TRUE(c.waitRow(c.bottom(), "(R)回信"));
    c.send("G");
    ASSERT_TRUE(c.waitRow(c.bottom(), "您没有新信件了"));
    EXPECT_TRUE(c.rowHas(0, "处理信笺"));
    EXPECT_FALSE(c.rowHas(0, "您有信件"));
    EXPECT_TRUE(QFile::exists(server.contentDir() + "/mail/guest/000001.txt"));
}

TEST(DemoBbsServer, MessagesAndMailReachOtherUsersWithTheNoticeLine)
{
    TestServer server;
    BbsClient a(server.port()), b(server.port());
    ASSERT_TRUE(a.login());
    ASSERT_TRUE(b.login());

    a.send("W\r");
    ASSERT_TRUE(a.waitRow(a.bottom(), "送讯息"));
    a.type("你好，这里是 A\r");
    ASSERT_TRUE(b.waitRow(0, "^Z回"));
    EXPECT_TRUE(b.rowHas(0, "你好，这里是 A"));
    ASSERT_TRUE(a.waitRow(a.bottom(), "讯息已送给 1 位"));

    b.send("\x1a"); // Ctrl-Z: reply
    ASSERT_TRUE(b.waitRow(0, "回讯息给 guest#"));
    b.type("收到\r");
    ASSERT_TRUE(a.waitRow(0, "^Z回"));
    EXPECT_TRUE(a.rowHas(0, "收到"));
    ASSERT_TRUE(b.waitRow(0, "主选单")) << "the screen comes back after the reply";
    a.send("\r");
    ASSERT_TRUE(a.waitRow(0, "主选单"));

    // Mail from one user reaches the other's title row at once.
    b.send("M\r");
    ASSERT_TRUE(b.waitRow(0, "处理信笺"));
    b.send("N\r");
    ASSERT_TRUE(b.waitRow(0, "读取"));
    b.send("Y");
    ASSERT_TRUE(b.waitRow(b.bottom(), "(R)回信"));
    b.send("G");
    ASSERT_TRUE(b.waitRow(b.bottom(), "您没有新信件了"));
    a.send("\x0c"); // Ctrl-L redraws: the shared mailbox has nothing new now
    ASSERT_TRUE(waitUntil([&] { return a.rowHas(0, "主选单") && !a.rowHas(0, "您有信件"); }));
    b.send("S\r");
    ASSERT_TRUE(b.waitScreen("收信人"));
    b.send("guest\r");
    ASSERT_TRUE(b.waitRow(b.bottom(), "标题:"));
    b.type("给所有游客\r");
    ASSERT_TRUE(b.waitRow(b.bottom(), "Ctrl-Q"));
    b.type("一封短信\r\x17");
    ASSERT_TRUE(b.waitRow(0, "寄出"));
    b.send("S");
    ASSERT_TRUE(a.waitRow(0, "您有信件"));
    ASSERT_TRUE(b.waitRow(b.bottom(), "信件已寄给 guest"));

    // The station's greeting: a message with "^Z回", then mail.
    a.send("N\r");
    ASSERT_TRUE(a.waitRow(0, "^Z回"));
    EXPECT_TRUE(a.rowHas(0, "SYSOP"));
    a.send("\r");
    ASSERT_TRUE(a.waitRow(0, "主选单"));
    EXPECT_TRUE(a.rowHas(0, "您有信件"));
    EXPECT_EQ(QDir(server.contentDir() + "/mail/guest").entryList(QDir::Files).size(), 3);
}

TEST(DemoBbsServer, SurvivesGarbageVanishingClientsAndLongInputAndLimitsConnections)
{
    TestServer server({}, [](demobbs::ServerConfig &c) {
        c.maxConnections = 2;
        c.loginTimeoutSecs = 2;
    });

    {
        BbsClient noise(server.port());
        ASSERT_TRUE(noise.connected());
        std::mt19937 random(14);
        QByteArray junk(200 * 1024, '\0');
        for (char &ch : junk)
            ch = char(random() & 0xff);
        noise.send(junk);
        settle(100);
        noise.socket.abort();
    }
    {
        BbsClient vanishing(server.port());
        ASSERT_TRUE(vanishing.login());
        vanishing.send("E\r0\r\r"); // asks for screens and leaves before reading them
        vanishing.socket.abort();
    }
    ASSERT_TRUE(waitUntil([&] { return server.server->connectionCount() == 0; }));

    BbsClient typist(server.port());
    ASSERT_TRUE(typist.waitScreen("请输入帐号"));
    typist.send(QByteArray(10000, 'a'));
    ASSERT_TRUE(typist.waitScreen("aaaaaaaaaaaa"));
    EXPECT_FALSE(typist.screenHas("aaaaaaaaaaaaa")) << "the login field holds 12 bytes";
    typist.send(QByteArray(12, '\x7f') + "guest\r");
    ASSERT_TRUE(typist.waitRow(0, "主选单"));

    BbsClient second(server.port());
    ASSERT_TRUE(second.waitScreen("请输入帐号"));
    BbsClient third(server.port());
    ASSERT_TRUE(third.waitScreen("人数已满"));
    ASSERT_TRUE(third.closed());

    typist.send("A\r");
    ASSERT_TRUE(typist.waitRow(0, "讨论区列表")) << "the server still serves";

    // A connection that does not log in gives its place back.
    ASSERT_TRUE(second.waitScreen("登录超时", 5000));
    ASSERT_TRUE(second.closed());
    EXPECT_TRUE(typist.rowHas(0, "讨论区列表"));
}

namespace {

// The client's side of a transfer: a local lrzsz program fed with the data
// bytes the server sends, its output sent back telnet-escaped (0xFF doubled,
// CR as CR NUL). It starts when the server's start header has arrived, and
// gets end of input once the server draws its next screen.
class LocalZModem
{
public:
    explicit LocalZModem(BbsClient &bbs)
        : client(bbs)
    {
        client.divert = [this](const QByteArray &d) { receive(d); };
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            QByteArray out;
            for (char ch : process.readAllStandardOutput()) {
                out += ch;
                if (ch == char(0xff))
                    out += ch;
                else if (ch == '\r')
                    out += '\0';
            }
            client.send(out);
        });
    }
    ~LocalZModem() { client.divert = nullptr; }

    // Runs `program` in `dir` once `header` ("**\x18B00" or "**\x18B01") is seen.
    bool run(const QString &program, const QStringList &args, const QString &dir,
             const QByteArray &header)
    {
        if (!waitUntil([&] { return early.contains(header); }))
            return false;
        process.setWorkingDirectory(dir);
        process.start(program, args);
        if (!process.waitForStarted())
            return false;
        running = true;
        process.write(early.mid(early.indexOf("**\x18")));
        const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000);
        client.divert = nullptr;
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    void receive(const QByteArray &d)
    {
        if (!running) {
            early += d;
            return;
        }
        const qsizetype screen = d.indexOf("\x1b[H\x1b[J");
        if (process.state() == QProcess::Running)
            process.write(screen >= 0 ? d.left(screen) : d);
        if (screen >= 0) {
            process.closeWriteChannel();
            client.shown += d.mid(screen);
            client.screen.WriteStr(d.mid(screen));
        }
    }

    BbsClient &client;
    QProcess process;
    QByteArray early;
    bool running = false;
};

QByteArray testBytes(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 13 + (i >> 9)) & 0xff);
    return b;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(DemoBbsServer, ZModemDownloadAndUploadThroughTheTelnetStream)
{
    const QString rz = QStandardPaths::findExecutable("rz");
    const QString sz = QStandardPaths::findExecutable("sz");
    if (rz.isEmpty() || sz.isEmpty())
        GTEST_SKIP() << "lrzsz (sz/rz) is not installed";
    TestServer server;
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    QTemporaryDir here;

    c.send("D\r");
    ASSERT_TRUE(c.waitRow(0, "文件下载区"));
    ASSERT_TRUE(c.row(3).startsWith(">") && c.rowHas(3, "pattern.bin"));
    {
        LocalZModem local(c);
        c.send("\r");
        ASSERT_TRUE(local.run(rz, {"-b", "-y", "-q"}, here.path(), "**\x18" "B00"));
    }
    ASSERT_TRUE(c.waitScreen("传送完成"));
    EXPECT_EQ(readFile(here.path() + "/pattern.bin"),
              readFile(server.contentDir() + "/files/pattern.bin"));
    // A late ZModem header from the client is not taken for keys.
    c.send("**\x18" "B0800000000022d\r\x8a");
    settle(100);
    EXPECT_TRUE(c.screenHas("传送完成"));
    c.send(" ");
    ASSERT_TRUE(c.waitRow(0, "文件下载区"));

    const QByteArray upload = testBytes(50 * 1024);
    ASSERT_TRUE(writeBytes(here.path() + "/upload.bin", upload));
    c.send("\x1b[D");
    ASSERT_TRUE(c.waitRow(0, "主选单"));
    {
        LocalZModem local(c);
        c.send("U\r");
        ASSERT_TRUE(local.run(sz, {"-b", "-q", "upload.bin"}, here.path(), "**\x18" "B01"));
    }
    ASSERT_TRUE(c.waitScreen("收到的文件"));
    EXPECT_TRUE(c.screenHas("upload.bin"));
    EXPECT_EQ(readFile(server.contentDir() + "/uploads/upload.bin"), upload);
    EXPECT_EQ(QDir(server.contentDir() + "/uploads").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"upload.bin"}))
        << "the receiving folder is gone";
    c.send(" ");
    ASSERT_TRUE(c.waitRow(0, "主选单"));
}

TEST(DemoBbsServer, UploadOverTheLimitIsNotKept)
{
    const QString sz = QStandardPaths::findExecutable("sz");
    if (sz.isEmpty() || QStandardPaths::findExecutable("rz").isEmpty())
        GTEST_SKIP() << "lrzsz (sz/rz) is not installed";
    TestServer server({}, [](demobbs::ServerConfig &c) { c.maxUploadBytes = 10 * 1024; });
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    QTemporaryDir here;
    ASSERT_TRUE(writeBytes(here.path() + "/big.bin", testBytes(40 * 1024)));
    {
        LocalZModem local(c);
        c.send("U\r");
        local.run(sz, {"-b", "-q", "big.bin"}, here.path(), "**\x18" "B01");
    }
    ASSERT_TRUE(c.waitScreen("超过上传限制"));
    EXPECT_TRUE(QDir(server.contentDir() + "/uploads").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(DemoBbsProgram, HelpPortLineFallbackAndCleanExit)
{
    QProcess help;
    help.start(DEMOBBS_PROGRAM, {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    EXPECT_TRUE(usage.contains("--content"));
    EXPECT_TRUE(usage.contains("--port"));
    EXPECT_TRUE(usage.contains("accounts.txt")) << "the accounts are told of";

    // The requested port is taken: with --any-port-if-busy another is used.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    QProcess demo;
    demo.start(DEMOBBS_PROGRAM, {"--port", QString::number(taken.serverPort()), "--any-port-if-busy",
                                 "--content", dir.path()});
    ASSERT_TRUE(waitUntil([&] { return demo.canReadLine(); }, 10000));
    const QByteArray line = demo.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("listening on 127.0.0.1 port ")) << line.toStdString();
    const quint16 port = quint16(line.mid(line.lastIndexOf(' ') + 1).toUInt());
    EXPECT_NE(port, taken.serverPort());
    BbsClient c(port);
    ASSERT_TRUE(c.login());
    ::kill(pid_t(demo.processId()), SIGTERM);
    ASSERT_TRUE(demo.waitForFinished(10000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    EXPECT_TRUE(c.closed());

    QProcess busy;
    busy.start(DEMOBBS_PROGRAM, {"--port", QString::number(taken.serverPort()), "--content", dir.path()});
    ASSERT_TRUE(busy.waitForFinished(10000));
    EXPECT_EQ(busy.exitCode(), 1);
    EXPECT_TRUE(busy.readAllStandardError().contains("cannot start"));
}
