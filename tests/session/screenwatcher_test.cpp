// The reaction to each received block: what is ignored, the zero-byte
// repair, capture into the pure-text page and into CaptureText, the cut of
// the reader's status line, the page-redraw skip of a download, notices,
// the automatic switch to the browser page and ScreenReady.

#include "article/articleview.h"
#include "text/puretext.h"
#include "session/screenwatcher.h"
#include "session/sessionstate.h"
#include "gbktext.h"
#include "terminal/gbk.h"
#include "terminal/termscreen.h"
#include "windowstub.h"

#include <gtest/gtest.h>

using namespace trevant;
using namespace trevant::test;

namespace {

// The watcher with everything it works on; the screen shows what a test
// puts on rows 0, 1 and 23 (the screen's row rows-2).
struct Bench {
    TSessionState state;
    WindowStub window;
    TPureTextBuffer memo;
    TArticleView view{state, memo, window};
    TScreenWatcher watcher{state, window, memo, view};
    TTermScreen screen;
    QList<QByteArray> loadedPages;

    Bench()
    {
        screen.SetHostRows(24);
        view.LoadPage = [this](const QByteArray &html, const QString &) { loadedPages << html; };
    }
    void show(const QByteArray &top, const QByteArray &bottom = {}, const QByteArray &second = {})
    {
        screen.WriteStr("\x1b[H\x1b[J" + top + "\x1b[2;1H" + second + "\x1b[24;1H" + bottom);
    }
    void receive(const QByteArray &block)
    {
        watcher.TerminalAfterDataAvailable(block.constData(), int(block.size()), screen);
    }
};

} // namespace

TEST(ScreenWatcherTest, IgnoredBlocks)
{
    Bench b;
    b.show(g("主选单"));
    b.state.PageShown = true;
    b.state.HoverRow = 3;
    b.window.status[2] = "before";
    b.receive("\r\n");
    EXPECT_TRUE(b.state.PageShown);
    EXPECT_EQ(b.state.HoverRow, 3);
    EXPECT_EQ(b.state.BBSState, stNone);
    EXPECT_EQ(b.window.status[2], "before");

    // ESC[4;1 and whatever follows: only the two resets.
    for (const char *block : {"\x1b[4;15Hxyz", "\x1b[4;1Hxyz"}) {
        b.state.PageShown = true;
        b.state.HoverRow = 3;
        b.receive(block);
        EXPECT_FALSE(b.state.PageShown);
        EXPECT_EQ(b.state.HoverRow, -1);
        EXPECT_EQ(b.state.BBSState, stNone);
        EXPECT_EQ(b.window.status[2], "before");
        EXPECT_EQ(b.memo.Text(), "");
    }
}

TEST(ScreenWatcherTest, ZeroByteRepair)
{
    struct Case {
        QByteArray block, captured;
    } cases[] = {
        // Shorter than 10: CRs before the last two places become spaces.
        {QByteArray("a\r\nb\r"), QByteArray("a \nb\r")},
        // A zero byte far from the end: zeros and CRs become spaces.
        {QByteArray(20, 'x') + '\0' + "\r\n" + QByteArray(74, 'y') + "\r\n\r",
         QByteArray(20, 'x') + "  \n" + QByteArray(74, 'y') + " \n\r"},
        // A zero byte near the end: no repair, capture stops at it.
        {QByteArray(95, 'x') + '\0' + "abcd", QByteArray(95, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block.toStdString());
        Bench b;
        b.receive(c.block);
        EXPECT_EQ(b.memo.Text(), c.captured);
    }
}

TEST(ScreenWatcherTest, CaptureRawStrippedAndWhileDownloading)
{
    Bench b;
    b.show(g("主选单"));
    b.receive("\x1b[1;32mgreen\x1b[m\n\r");
    EXPECT_EQ(b.memo.Text(), "\x1b[1;32mgreen\x1b[m\n\r");
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("主选单"));

    // A redraw from the home position starts the page over.
    b.receive("\x1b[H\x1b[Jtop\n\r");
    EXPECT_EQ(b.memo.Text(), "\x1b[H\x1b[Jtop\n\r");

    // Without escape sequences; a sequence split between blocks leaves no
    // trace of its tail.
    b.memo.Clear();
    b.state.CaptureStripped = true;
    b.receive("one\n\rtwo\x1b[1;3");
    b.receive("2mthree\x1b[5;1Hfour");
    EXPECT_EQ(b.memo.Text(), "one\r\ntwothree\r\nfour");

    // While downloading everything goes raw into CaptureText, starting
    // from what the page holds; the page is neither appended to nor cleared.
    b.state.Downloading = true;
    b.receive("\x1b[H\x1b[Jmore\n\r");
    b.receive("\x1b[33mend");
    EXPECT_EQ(b.state.CaptureText, "one\r\ntwothree\r\nfour\x1b[H\x1b[Jmore\n\r\x1b[33mend");
    EXPECT_EQ(b.memo.Text(), "one\r\ntwothree\r\nfour");
}

TEST(ScreenWatcherTest, ReaderStatusLineIsCut)
{
    const QByteArray status = g("下面还有喔(19%) 第(1-23)行");
    struct Case {
        const char *name;
        QByteArray block, captured;
    } cases[] = {
        {"the field's colours", "line\n\r\x1b[0;1;44;32m" + status + "\x1b[K\x1b[m", "line\n\r"},
        {"the classic colours", "line\n\r\x1b[1;44;32m" + status, "line\n\r"},
        {"a run of sequences", "line\x1b[24;1H\x1b[1m\x1b[44;32m" + status, "line"},
        {"no sequence before it", "line " + status, "line "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.show(g("发信人: SYSOP"), status);
        b.receive(c.block);
        EXPECT_EQ(b.state.BBSState, stMoreBelow);
        EXPECT_EQ(b.memo.Text(), c.captured);
        EXPECT_TRUE(b.state.ScreenReady);
    }

    // The reader's bar under an article's last page goes too.
    {
        Bench b;
        const QByteArray bar = g("[阅读文章]  回信 R │ 结束 Q,← │下一篇 <Space>,↓");
        b.show(g("发信人: SYSOP"), bar);
        b.receive("last line\n\r\x1b[0;1;44;31m" + bar + "\x1b[m");
        EXPECT_EQ(b.state.BBSState, stArticleEnd);
        EXPECT_EQ(b.memo.Text(), "last line\n\r");
        EXPECT_TRUE(b.state.ScreenReady);
    }

    // The keyword split over two blocks: the first block's part goes too.
    Bench b;
    b.show(g("发信人: SYSOP"), g("下面"));
    const QByteArray first = "line\n\r\x1b[0;1;44;32m" + g("下面");
    b.receive(first);
    b.show(g("发信人: SYSOP"), status);
    b.receive(g("还有喔(19%)") + "\x1b[m");
    EXPECT_EQ(b.memo.Text(), "line\n\r");
}

TEST(ScreenWatcherTest, DownloadJoinsPagesAndIsReadyOnlyForANewPage)
{
    Bench b;
    const QByteArray status = "\n\r\x1b[0;1;44;32m" + g("下面还有喔(50%)") + "\x1b[m";
    b.show(g("发信人: SYSOP"), g("下面还有喔"));
    b.receive("\x1b[H\x1b[J" + g("发信人: SYSOP") + "\n\rone\n\rtwo" + status);
    ASSERT_EQ(b.state.BBSState, stMoreBelow);
    b.state.Downloading = true;
    b.state.ScreenReady = false;

    // The status line erased on its own: no page yet, though the screen
    // now matches nothing.
    b.screen.WriteStr("\r\x1b[K");
    b.receive("\r\x1b[K");
    EXPECT_NE(b.state.BBSState, stMoreBelow);
    EXPECT_FALSE(b.state.ScreenReady);

    // The redraw repeats the last line; the page counts once its status
    // line is in.
    const QByteArray page2 = "\x1b[H\x1b[Jtwo\n\rthree";
    b.screen.WriteStr(page2);
    b.receive(page2);
    EXPECT_EQ(b.state.BBSState, stUnknown);
    EXPECT_TRUE(b.state.ScreenReady); // a screen of text that matches nothing
    b.state.ScreenReady = false;
    const QByteArray status2 = "\n\r\x1b[24;1H\x1b[0;1;44;32m" + g("下面还有喔(90%)") + "\x1b[m";
    b.screen.WriteStr(status2);
    b.receive(status2);
    EXPECT_EQ(b.state.BBSState, stMoreBelow);
    EXPECT_TRUE(b.state.ScreenReady);
    EXPECT_EQ(b.state.CaptureText, "\x1b[H\x1b[J" + g("发信人: SYSOP") + "\n\rone\n\rtwo\n\rthree\n\r");
    EXPECT_EQ(b.memo.Text(), "\x1b[H\x1b[J" + g("发信人: SYSOP") + "\n\rone\n\rtwo\n\r");
    EXPECT_EQ(b.state.CapturedPages, 1); // the download counts from its first page on

    // The capture stops at its limit, on a line end, and says so.
    b.state.CaptureLimit = b.state.CaptureText.size() + 10;
    b.receive("\r\x1b[K\x1b[H\x1b[Jthree\n\rfour\n\rfive and more");
    EXPECT_TRUE(b.state.CaptureCut);
    EXPECT_TRUE(b.state.CaptureText.endsWith("three\n\rfour\n")) << b.state.CaptureText.toStdString();
}

TEST(ScreenWatcherTest, StepsThatEndTheCall)
{
    Bench b;
    b.show(g("主选单"));
    b.receive("first block");
    // A message: the terminal page comes to front, nothing else happens.
    b.window.page = pgHTML;
    b.show(g("^Z回 消息"), g("阅读文章"));
    b.receive("message line");
    EXPECT_EQ(b.window.page, pgTerminal);
    EXPECT_EQ(b.state.BBSState, stMainMenu);
    EXPECT_EQ(b.state.NoticeKind, 1);
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("主选单"));
    EXPECT_EQ(b.memo.Text(), "first block");
    EXPECT_FALSE(b.state.ScreenReady);

    // The BBS editor: state 8, named; the post writer opens once; nothing
    // is captured.
    b.show("", "Ctrl-Q");
    b.receive("editor screen");
    b.receive("editor again");
    EXPECT_EQ(b.state.BBSState, stPosting);
    EXPECT_EQ(b.window.postWriters, 1);
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("发文章中"));
    EXPECT_EQ(b.memo.Text(), "first block");
}

TEST(ScreenWatcherTest, NoticesWhileOutOfSight)
{
    Bench b;
    b.show(g("主选单 [您有信件]"));
    b.receive("mail screen");
    EXPECT_EQ(b.window.beeps, 0); // in sight: nothing to do

    // Hidden, with pop-up off: every block beeps and animates the tray.
    b.window.hidden = true;
    b.state.PopUpOnNotice = false;
    b.show(g("主选单"));
    b.receive("block one");
    b.receive("block two");
    EXPECT_EQ(b.window.beeps, 2);
    EXPECT_EQ(b.window.trayAnimations, 2);
    EXPECT_EQ(b.window.restored, 0);

    // With pop-up on, the first block brings the window back; then quiet.
    b.state.PopUpOnNotice = true;
    b.receive("block three");
    b.receive("block four");
    EXPECT_EQ(b.window.restored, 1);
    EXPECT_EQ(b.window.beeps, 3);

    // A message line on its own, while away on another page: announced and
    // the window back on the terminal page, though recognition and capture
    // stop at it.
    b.window.hidden = true;
    b.window.page = pgText;
    b.show(g("^Z回 SYSOP: 您好"));
    b.receive("message line");
    EXPECT_EQ(b.window.beeps, 4);
    EXPECT_EQ(b.window.restored, 2);
    EXPECT_EQ(b.window.page, pgTerminal);
    EXPECT_EQ(b.state.BBSState, stMainMenu);
    EXPECT_FALSE(b.memo.Text().contains("message line"));
}

TEST(ScreenWatcherTest, ArticleWithBrowserKeywordSwitchesOnlyFromTheTerminalPage)
{
    for (const int page : {int(pgTerminal), int(pgText)}) {
        SCOPED_TRACE(page);
        Bench b;
        b.state.HTMLTagList = {"<TABLE"};
        b.window.page = page;
        b.show(g("发信人:"), g("下面还有喔"));
        b.receive("<table border=1>\n\r");
        EXPECT_TRUE(b.loadedPages.isEmpty()); // not the last page yet
        b.show(g("发信人:"), g("[阅读文章]"));
        b.receive("<tr><td>x</td></tr></table>\n\r\x1b[1;44;31m" + g("[阅读文章] R <Space>"));
        EXPECT_EQ(b.state.BBSState, stArticleEnd);
        EXPECT_TRUE(b.state.ScreenReady);
        if (page == pgTerminal) {
            ASSERT_EQ(b.loadedPages.size(), 1);
            EXPECT_TRUE(b.state.HTMLArticle);
            EXPECT_TRUE(b.state.PageShown);
            EXPECT_EQ(b.window.page, pgHTML);
            EXPECT_TRUE(b.loadedPages[0].contains("<table border=1>"));
            EXPECT_FALSE(b.loadedPages[0].contains("<pre>"));
            // Not the reader's bar, whose "<Space>" would read as a tag.
            EXPECT_FALSE(b.loadedPages[0].contains("<Space>"));
            EXPECT_FALSE(b.loadedPages[0].contains(g("阅读文章")));
        } else {
            EXPECT_TRUE(b.loadedPages.isEmpty());
            EXPECT_FALSE(b.state.HTMLArticle);
            EXPECT_EQ(b.window.page, pgText);
        }
    }
}

// A message or mail new on the screen shows in the status bar until the
// user has seen it, and goes to the desktop once; a disconnect leaves no
// stale state behind.
TEST(ScreenWatcherTest, NoticesUntilSeenAndNothingStaleAfterADisconnect)
{
    Bench b;
    b.show(g("版主: SYSOP  [您有信件，按 M 看新信]"));
    b.receive("list screen");
    EXPECT_EQ(b.window.notice, QString::fromUtf8("新信件"));
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("文章列表"));
    ASSERT_EQ(b.window.desktopNotices.size(), 1);
    // The same mail on the next screens is not news.
    b.receive("list again");
    b.watcher.NoticesSeen();
    EXPECT_EQ(b.window.notice, "");
    b.receive("list once more");
    EXPECT_EQ(b.window.notice, "");
    EXPECT_EQ(b.window.desktopNotices.size(), 1);

    // A message: news again, with its text; both show until seen.
    b.show(g("SYSOP: 您好 [^Z回, Enter离开]"));
    b.receive("message line");
    EXPECT_EQ(b.window.notice, QString::fromUtf8("新消息"));
    ASSERT_EQ(b.window.desktopNotices.size(), 2);
    EXPECT_TRUE(b.window.desktopNotices[1].contains(QString::fromUtf8("SYSOP: 您好")));

    // Mail read: a menu without the mail line; new mail later is news.
    b.show(g("主选单"));
    b.receive("main menu");
    b.show(g("主选单 [您有信件]"));
    b.receive("main menu, mail");
    EXPECT_EQ(b.window.notice, QString::fromUtf8("新消息 新信件"));
    EXPECT_EQ(b.window.desktopNotices.size(), 3);

    // The BBS editor's screen has its name, though the call ends there.
    b.show("", g("【信】信箱 [按Ctrl-Q求救]"));
    b.receive("editor screen");
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("发文章中"));

    // The session closes: nothing of it stands.
    b.show(g("主选单"));
    b.state.CaptureStripped = true;
    b.receive("held \x1b[1;3");
    b.watcher.SessionClosed();
    EXPECT_EQ(b.state.BBSState, stNone);
    EXPECT_EQ(b.state.NoticeKind, 0);
    EXPECT_FALSE(b.state.PostWriterOpened);
    EXPECT_EQ(b.window.status[2], "");
    b.memo.Clear();
    b.show(g("主选单"));
    b.receive("2mnew session");
    EXPECT_EQ(b.memo.Text(), "2mnew session"); // no escape held over from before
}

// The escape sequence held back between blocks of a stripped capture goes
// when the capture is switched and when a download starts.
TEST(ScreenWatcherTest, HeldEscapeResetBySwitchAndDownload)
{
    Bench b;
    b.show(g("主选单"));
    b.state.CaptureStripped = true;
    b.receive("one \x1b[1;3");
    b.state.CaptureStripped = false;
    b.receive("two ");
    b.state.CaptureStripped = true;
    b.receive("2mthree");
    EXPECT_EQ(b.memo.Text(), "one two 2mthree");

    b.memo.Clear();
    b.state.CaptureStripped = true;
    b.receive("three \x1b[1;3");
    b.state.Downloading = true;
    b.receive("4mfour");
    b.state.Downloading = false;
    b.state.CaptureText.clear();
    b.receive("five");
    EXPECT_EQ(b.memo.Text(), "three five");
}
