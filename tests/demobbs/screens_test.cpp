// What the demonstration BBS draws and how it answers keys, seen as Trevant
// sees it: menus that move on a letter and act on Enter, screens named with
// the words Trevant's recogniser looks for, and every text in GBK.

#include "bbsclient.h"
#include "session/bbsstate.h"
#include "session/recognizer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace trevant;
using namespace trevant::test;

namespace {

// The row that holds the text, or -1.
int rowOf(const BbsClient &c, const char *utf8)
{
    for (int r = 0; r < c.screen.RowCount(); ++r)
        if (c.rowHas(r, utf8))
            return r;
    return -1;
}

// The status text Trevant shows for the client's screen, read from the rows
// its recogniser reads (row 0, row 1 and the BBS's last row).
QString stateName(const BbsClient &c)
{
    const QByteArray top = c.row(0), second = c.row(1), bottom = c.row(c.bottom());
    const TRecognition r = RecogniseScreen({top, second, bottom}, {}, TScreenKeywords::Defaults());
    return StateNames()[size_t(r.Next.State)];
}

} // namespace

// A letter moves the menu's cursor to its item; Enter (or Right) opens it,
// as Firebird-family menus do: a click on a menu row in Trevant types the
// letter and Enter.
TEST(DemoBbsScreens, AMenuLetterMovesTheCursorAndEnterChooses)
{
    TestServer server;
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    struct Case {
        const char *keys;  // typed on the main menu
        const char *item;  // the menu row the cursor lands on
        const char *opens; // what Enter opens, on row 0 (or anywhere)
    };
    const Case cases[] = {
        {"A", "A) 所有讨论区", "讨论区列表"},
        {"e", "E) 分类讨论区", "分类讨论区选单"},
        {"M", "M) 处理信笺", "处理信笺选单"},
        {"C", "C) 系统资讯", "终端类型"},
        {"CA", "A) 所有讨论区", "讨论区列表"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.keys);
        ASSERT_TRUE(c.waitRow(0, "★ 主选单 ★"));
        c.send(t.keys);
        ASSERT_TRUE(waitUntil([&] {
            const int r = rowOf(c, t.item);
            return r > 0 && c.row(r).contains(">");
        }));
        EXPECT_TRUE(c.rowHas(0, "★ 主选单 ★")) << "a letter alone opens nothing";
        c.send("\r");
        ASSERT_TRUE(c.waitScreen(t.opens));
        c.send("\x1b[D"); // back to the main menu
    }

    // The board categories and the mail menu answer the same way.
    c.send("E\r");
    ASSERT_TRUE(c.waitRow(0, "分类讨论区选单"));
    c.send("0");
    ASSERT_TRUE(waitUntil([&] { return c.row(rowOf(c, "本站系统")).contains(">"); }));
    c.send("\r");
    ASSERT_TRUE(c.waitRow(0, "讨论区列表"));
    EXPECT_TRUE(c.screenHas("Announce"));
    EXPECT_FALSE(c.screenHas("Linux")) << "only the boards of category 0";
}

// Trevant's status bar names the demo's screens with the keywords of the
// Firebird family: the post editor and its help, the system information.
TEST(DemoBbsScreens, TrevantRecognisesTheScreens)
{
    TestServer server;
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    struct Step {
        const char *keys;
        const char *shows; // waited for anywhere on the screen
        const char *state; // Trevant's status text
    };
    const Step walk[] = {
        {"C\r", "终端类型", "主选单"},
        {" ", "★ 主选单 ★", "主选单"},
        {"E\r", "分类讨论区选单", "分类讨论区"},
        {"0\r", "[讨论区列表]", "讨论区列表"},
        {"\r", "版主:", "文章列表"},
        {"\x1b[1~\r", "下面还有喔", "下面还有"},
        {"q", "版主:", "文章列表"},
        {"\x10" "flood\r\r", "Ctrl-Q", "发文章中"},
        {"\x11", "编辑器求救画面", "发文章中"},
        {" ", "按Ctrl-Q求救", "发文章中"},
        {"\x17", "转信", "选择发表方式"},
        {"A", "版主:", "文章列表"},
    };
    for (const Step &s : walk) {
        SCOPED_TRACE(s.shows);
        c.send(s.keys);
        ASSERT_TRUE(c.waitScreen(s.shows));
        settle(); // the rest of the screen
        EXPECT_EQ(stateName(c), QString::fromUtf8(s.state));
    }
}

// File names and a transfer that fails are shown in GBK, as every other
// text: the client's check of all it was shown runs when it goes.
TEST(DemoBbsScreens, FileNamesAndAFailedTransferAreShownInGbk)
{
    if (QStandardPaths::findExecutable("sz").isEmpty())
        GTEST_SKIP() << "lrzsz (sz/rz) is not installed";
    TestServer server;
    QFile named(server.contentDir() + QString::fromUtf8("/files/说明.txt"));
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    named.close();
    BbsClient c(server.port());
    ASSERT_TRUE(c.login());
    // Down to "D) 下载文件" and Enter, then Enter on the first file.
    c.send("\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\r");
    ASSERT_TRUE(c.waitRow(0, "文件下载区"));
    ASSERT_TRUE(c.waitScreen("说明.txt"));

    // The ZModem frames are no text: they stay off the screen until the
    // report is drawn.
    QByteArray frames;
    bool report = false;
    c.divert = [&](const QByteArray &d) {
        const qsizetype cls = d.indexOf(demobbs::Cls);
        if (!report && cls >= 0 && frames.contains("**\x18" "B00")) {
            report = true;
            c.shown += d.mid(cls);
            c.screen.WriteStr(d.mid(cls));
        } else if (report) {
            c.shown += d;
            c.screen.WriteStr(d);
        } else {
            frames += d;
        }
    };
    c.send("\r");
    ASSERT_TRUE(waitUntil([&] { return frames.contains("**\x18" "B00"); }));
    c.send(QByteArray(10, '\x18')); // cancelled from this side
    ASSERT_TRUE(c.waitScreen("传送没有完成"));
    c.divert = nullptr;
}

// An account logs in as the family asks: its name, then "请输入密码" with
// stars for the password; a wrong password (or a name that is no account)
// is answered "密码输入错误..." and the name asked again; after the password
// two screens wait for a key each before the main menu. The seeded
// account's password is in the content folder, readable by its owner only.
TEST(DemoBbsScreens, AnAccountLogsInWithItsPassword)
{
    TestServer server;
    QFile accounts(server.contentDir() + "/accounts.txt");
    EXPECT_EQ(accounts.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
    QByteArray password;
    for (const QByteArray &line : accounts.readAll().split('\n'))
        if (line.startsWith("test\t"))
            password = line.split('\t').value(1);
    ASSERT_GE(password.size(), 8);

    BbsClient c(server.port());
    ASSERT_TRUE(c.waitScreen("请输入帐号"));
    const auto asked = [&](const char *prompt) { return c.data.count(gbkOf(prompt)); };
    struct Try {
        const char *name, *password;
    };
    for (const Try &t : {Try{"test", "wrong"}, Try{"nobody", "secret"}}) {
        SCOPED_TRACE(t.name);
        const qsizetype before = asked("请输入帐号");
        c.send(QByteArray(t.name) + "\r");
        ASSERT_TRUE(waitUntil([&] { return c.data.endsWith(gbkOf("请输入密码: ") + "\x1b[m"); }));
        c.send(QByteArray(t.password) + "\r");
        ASSERT_TRUE(waitUntil([&] { return asked("请输入帐号") == before + 1; }));
        EXPECT_TRUE(c.screenHas("密码输入错误..."));
        EXPECT_FALSE(c.data.contains(t.password)) << "a password shows as stars";
        EXPECT_TRUE(c.data.contains(QByteArray(qstrlen(t.password), '*')));
    }

    c.send("TEST\r" + password + "\r");
    ASSERT_TRUE(c.waitScreen("请按"));
    EXPECT_TRUE(c.screenHas("欢迎光临"));
    c.send(" ");
    ASSERT_TRUE(c.waitScreen("这是您第 1 次拜访本站"));
    c.send("\r");
    ASSERT_TRUE(c.waitRow(0, "主选单"));
    EXPECT_TRUE(c.rowHas(c.bottom(), "帐号[test]"));
    EXPECT_FALSE(c.data.contains(password));
}

// Every literal beyond ASCII in the server's source is written "..."_gbk:
// a bare one would go out in UTF-8.
TEST(DemoBbsScreens, EveryTextLiteralBeyondAsciiIsGbk)
{
    // The server's parts and its program's main.
    QStringList files;
    for (const char *folderName : {"/src/demobbs", "/src/programs/demobbs"}) {
        const QDir folder(TREVANT_SOURCE_DIR + QString::fromLatin1(folderName));
        for (const QString &name : folder.entryList({"*.cpp", "*.h"}, QDir::Files))
            files << folder.filePath(name);
    }
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray src = f.readAll();
        // A small lexer: comments and character literals are skipped, and
        // a chain of adjacent string literals takes the suffix of its last.
        int line = 1;
        bool wide = false; // the chain so far holds a byte beyond ASCII
        int chainLine = 0;
        bool qstring = false;
        for (qsizetype i = 0; i < src.size(); ++i) {
            const char ch = src[i];
            if (ch == '\n')
                ++line;
            if (src.mid(i, 2) == "//") {
                i = src.indexOf('\n', i) - 1;
                if (i < 0)
                    break;
                continue;
            }
            if (src.mid(i, 2) == "/*") {
                const qsizetype end = src.indexOf("*/", i + 2);
                line += int(src.mid(i, end - i).count('\n'));
                i = end + 1;
                continue;
            }
            if (ch == '\'') { // a character literal, escapes and all
                for (++i; i < src.size() && src[i] != '\''; ++i)
                    i += src[i] == '\\';
                continue;
            }
            if (ch == '"') {
                qsizetype j = i + 1;
                for (; src[j] != '"'; ++j) {
                    if (src[j] == '\\')
                        ++j;
                    else if (static_cast<unsigned char>(src[j]) >= 0x80)
                        wide = true;
                }
                if (!chainLine) {
                    chainLine = line;
                    // Qt's own strings are Unicode: they meet GBK at an encoder.
                    qsizetype before = i;
                    while (before > 0 && QByteArray(" \t\r\n").contains(src[before - 1]))
                        --before;
                    qstring = src.mid(before - 15, 15) == "QStringLiteral(";
                }
                i = j;
                qsizetype next = j + 1;
                while (next < src.size() && QByteArray(" \t\r\n").contains(src[next]))
                    ++next;
                if (next < src.size() && src[next] == '"') // the chain goes on
                    continue;
                EXPECT_TRUE(!wide || qstring || src.mid(j + 1, 4) == "_gbk")
                    << name.toStdString() << ":" << chainLine << ": a literal beyond ASCII without _gbk";
                wide = false;
                chainLine = 0;
            }
        }
    }
}
