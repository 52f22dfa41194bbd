// Screen recognition: the table of keyword tests in its order, the steps
// that end the call, the post-writer handshake, the keyword file, and the
// states of a recorded walk through a real BBS.

#include "session/bbsstate.h"
#include "session/recognizer.h"
#include "session/screenwatcher.h"
#include "gbktext.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace trevant;
using trevant::test::g;

namespace {

struct Rows {
    QByteArray top, second, bottom;
    TScreenRows view() const { return {top, second, bottom}; }
};

TRecognition recognise(const Rows &rows, TScreenMemory before = {})
{
    return RecogniseScreen(rows.view(), before, TScreenKeywords::Defaults());
}

} // namespace

TEST(RecognizerTest, StateTableInOrder)
{
    struct Case {
        const char *top, *second, *bottom;
        int state;
    } cases[] = {
        {"", "", "", stUnknown},
        {"   主选单   ", "", "", stMainMenu},
        {"分类讨论区", "", "", stBoardGroups},
        {"[讨论区列表]", "", "", stBoardList},
        {"板主: SYSOP", "", "", stArticleList},
        {"版主: SYSOP  [您有信件]", "", "", stArticleList}, // the field's spelling
        {"发信人: SYSOP", "", "", stReading},
        {"发信人: SYSOP", "", "下面还有喔(19%)", stMoreBelow},
        {"", "寄回自己的信箱", "", stDigest},
        {"转信", "", "", stPostMode},
        {"发信人: SYSOP", "", "[阅读文章] 回信 R", stArticleEnd},
        {"", "", "阅读精华区资料", stArticleEnd},
        {"", "", "求救", stPosting},
        // A later match overrides an earlier one.
        {"主选单 板主", "", "", stArticleList},
        {"主选单", "", "求救", stPosting},
        {"发信人:", "寄回自己的信箱", "下面还有喔", stDigest},
        // Keywords on the wrong row count for nothing.
        {"下面还有喔", "主选单", "板主", stUnknown},
        {"发信人：SYSOP", "", "", stUnknown}, // a full-width colon is not "发信人:"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top + std::string("|") + c.second + "|" + c.bottom);
        const TRecognition r = recognise({g(c.top), g(c.second), g(c.bottom)});
        EXPECT_EQ(r.Next.State, c.state);
        EXPECT_FALSE(r.Stopped);
        EXPECT_EQ(r.MoreBelow, g(c.bottom).contains(g("下面还有喔")));
    }
}

TEST(RecognizerTest, MessagesAndMail)
{
    // A message line stops everything else: the state stays, the terminal
    // shows, and the message is announced at once.
    TRecognition r = recognise({g("^Z回 消息"), "", g("阅读文章")}, {stReading, 0, false});
    EXPECT_TRUE(r.Stopped);
    EXPECT_TRUE(r.ShowTerminal);
    EXPECT_EQ(r.Next.State, stReading);
    EXPECT_EQ(r.Next.NoticeKind, 1);
    EXPECT_TRUE(r.Notify);

    // Mail, from the top row or the bottom row; the notice never goes back
    // to 0, and a screen without it still notifies once one was seen.
    r = recognise({g("主选单 [您有信件]"), "", ""});
    EXPECT_EQ(r.Next.NoticeKind, 2);
    EXPECT_TRUE(r.Notify);
    EXPECT_EQ(r.Next.State, stMainMenu);
    r = recognise({"", "", g("⊙")});
    EXPECT_EQ(r.Next.NoticeKind, 2);
    r = recognise({g("主选单"), "", ""}, {stNone, 1, false});
    EXPECT_EQ(r.Next.NoticeKind, 1);
    EXPECT_TRUE(r.Notify);
    EXPECT_FALSE(recognise({g("主选单"), "", ""}).Notify);
}

TEST(RecognizerTest, PostWriterHandshake)
{
    const Rows editor{g("主选单"), "", g("Ctrl-Q 求助")};
    TRecognition r = recognise(editor);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(r.Next.State, stPosting);
    EXPECT_TRUE(r.OpenPostWriter);
    EXPECT_TRUE(r.Next.PostWriterOpened);
    // Further editor screens only keep the state.
    r = recognise(editor, r.Next);
    EXPECT_FALSE(r.OpenPostWriter);
    // The BBS asking how to post resets the handshake: the next post opens it again.
    r = recognise({g("转信"), "", ""}, r.Next);
    EXPECT_EQ(r.Next.State, stPostMode);
    EXPECT_FALSE(r.Next.PostWriterOpened);
    EXPECT_TRUE(recognise(editor, r.Next).OpenPostWriter);
    // Mail seen on the editor screen is kept although the call stops.
    EXPECT_EQ(recognise({g("您有信件"), "", g("Ctrl-Q")}).Next.NoticeKind, 2);
}

TEST(RecognizerTest, KeywordFile)
{
    // Added words join the built-in ones only for the names the file names.
    TKeywordFileResult r = ParseScreenKeywords(
        "# comment\r\n\r\nmain-menu=" + g("主菜单") + "\narticle-list = " + g("斑竹") + "\r");
    EXPECT_FALSE(r.UsedDefaults);
    EXPECT_TRUE(r.Message.isEmpty());
    EXPECT_EQ(r.Keywords[skMainMenu], QList<QByteArray>{g("主菜单")});
    EXPECT_EQ(r.Keywords[skArticleList], QList<QByteArray>{" " + g("斑竹")});
    EXPECT_EQ(r.Keywords[skReading], TScreenKeywords::Defaults()[skReading]);
    EXPECT_EQ(RecogniseScreen({g("主菜单"), {}, {}}, {}, r.Keywords).Next.State, stMainMenu);
    EXPECT_EQ(RecogniseScreen({g("主选单"), {}, {}}, {}, r.Keywords).Next.State, stUnknown);
    // The reader's "beginning" key: "b" unless the file says otherwise.
    EXPECT_EQ(r.Keywords.FirstPageKey, "b");
    EXPECT_EQ(ParseScreenKeywords("first-page-key=^\n").Keywords.FirstPageKey, "^");

    // A broken line or a missing file: the built-in table, and a message.
    for (const QByteArray &broken : {QByteArray("main-menu=x\nno equals sign\n"),
                                     QByteArray("mainmenu=x\n"), QByteArray("reading=\n")}) {
        SCOPED_TRACE(broken.toStdString());
        r = ParseScreenKeywords(broken);
        EXPECT_TRUE(r.UsedDefaults);
        EXPECT_FALSE(r.Message.isEmpty());
        EXPECT_EQ(r.Keywords[skMainMenu], TScreenKeywords::Defaults()[skMainMenu]);
    }
    QTemporaryDir dir;
    r = LoadScreenKeywords(dir.filePath("ScreenKeywords.txt"));
    EXPECT_TRUE(r.UsedDefaults);
    EXPECT_TRUE(r.Message.contains("ScreenKeywords.txt"));

    // The shipped file says what the built-in table says.
    r = LoadScreenKeywords(TREVANT_SOURCE_DIR "/data/ScreenKeywords.txt");
    EXPECT_TRUE(r.Message.isEmpty()) << r.Message.toStdString();
    EXPECT_EQ(r.Keywords.Words, TScreenKeywords::Defaults().Words);
    EXPECT_EQ(r.Keywords.FirstPageKey, TScreenKeywords::Defaults().FirstPageKey);
}

// The recorded walk through a real BBS, on the program's 25-row screen told
// 24 rows: where the user is at each step, as rows 0, 1 and 23 show it.
TEST(RecognizerTest, RecordedWalk)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    const QStringList steps = dir.entryList({"*.raw"}, QDir::Files, QDir::Name);
    TTermScreen screen;
    screen.SetHostRows(24);
    TScreenMemory memory;
    QStringList seen;
    for (const QString &step : steps) {
        QFile f(dir.filePath(step));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        screen.WriteBuffer(bytes.constData(), bytes.size());
        auto row = [&](int r) { return QByteArrayView(screen.GetLines(r)->text()); };
        const TRecognition r = RecogniseScreen({row(0), row(1), row(screen.RowCount() - 2)}, memory,
                                               TScreenKeywords::Defaults());
        memory = r.Next;
        seen << step.left(2) + ":" + QString::number(memory.State);
    }
    // Login (13), menus, the article list, five reader pages, a short
    // article, the post header and the BBS editor (8; its save prompt
    // shows "转信", 9), back up, mail (its screens match nothing), log-off.
    EXPECT_EQ(seen.join(' '),
              "01:13 02:13 03:13 04:1 05:2 06:3 07:4 08:4 09:6 10:6 11:6 12:6 13:7 14:4 15:7 "
              "16:4 17:13 18:13 19:8 20:8 21:8 22:8 23:9 24:4 25:3 26:2 27:1 28:13 29:13 30:13 "
              "31:13 32:13 33:1 34:3 35:1 36:1 37:1 38:13 39:13 40:13 41:13");
    EXPECT_EQ(memory.NoticeKind, 2); // the walk's user has unread mail
}
