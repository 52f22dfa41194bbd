// The reaction to each received block: what is ignored, the zero-byte
// repair, capture into the pure-text page and into CaptureText, the cut of
// the reader's status line, the page-redraw skip of a download, notices,
// the automatic switch to the browser page and ScreenReady.

#include "article/articleview.h"
#include "article/puretext.h"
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
        view.LoadPage = [this](const QByteArray &html) { loadedPages << html; };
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

    // The keyword split over two blocks: the first block's part goes too.
    Bench b;
    b.show(g("发信人: SYSOP"), g("下面"));
    const QByteArray first = "line\n\r\x1b[0;1;44;32m" + g("下面");
    b.receive(first);
    b.show(g("发信人: SYSOP"), status);
    b.receive(g("还有喔(19%)") + "\x1b[m");
    EXPECT_EQ(b.memo.Text(), "line\n\r");
}

TEST(ScreenWatcherTest, DownloadSkipsTheRedrawOfTheNextPage)
{
    struct Case {
        const char *name;
        QByteArray block, captured;
    } cases[] = {
        // The next page redraws and repeats the last line of the one before.
        {"redraw", "\r\x1b[K\x1b[H\x1b[Jlast line\n\rnew line", "\n\rnew line"},
        // An article's last page may scroll on instead: all of it is new.
        {"scroll", "\r\x1b[K\n\n\x1b[7;1Hnew one\n\rnew two", "\r\x1b[K\n\n\x1b[7;1Hnew one\n\rnew two"},
        {"no line break", "\x1b[H\x1b[Jpartial", "\x1b[H\x1b[Jpartial"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.state.BBSState = stMoreBelow;
        b.state.Downloading = true;
        b.state.CaptureText = "page one\n\r";
        b.show(g("发信人:"));
        b.receive(c.block);
        EXPECT_EQ(b.state.CaptureText, "page one\n\r" + c.captured);
    }
    // Not after another screen, not outside a download.
    Bench b;
    b.state.BBSState = stReading;
    b.state.Downloading = true;
    b.state.CaptureText = "x";
    b.receive("\x1b[H\x1b[Ja\n\rb");
    EXPECT_EQ(b.state.CaptureText, "x\x1b[H\x1b[Ja\n\rb");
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

    // The BBS editor: state 8 without its text, the post writer opens once.
    b.show("", "Ctrl-Q");
    b.receive("editor screen");
    b.receive("editor again");
    EXPECT_EQ(b.state.BBSState, stPosting);
    EXPECT_EQ(b.window.postWriters, 1);
    EXPECT_EQ(b.window.status[2], QString::fromUtf8("主选单"));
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
        b.receive("<tr><td>x</td></tr></table>\n\r");
        EXPECT_EQ(b.state.BBSState, stArticleEnd);
        EXPECT_TRUE(b.state.ScreenReady);
        if (page == pgTerminal) {
            ASSERT_EQ(b.loadedPages.size(), 1);
            EXPECT_TRUE(b.state.HTMLArticle);
            EXPECT_TRUE(b.state.PageShown);
            EXPECT_EQ(b.window.page, pgHTML);
            EXPECT_TRUE(b.loadedPages[0].contains("<table border=1>"));
            EXPECT_FALSE(b.loadedPages[0].contains("<pre>"));
        } else {
            EXPECT_TRUE(b.loadedPages.isEmpty());
            EXPECT_FALSE(b.state.HTMLArticle);
            EXPECT_EQ(b.window.page, pgText);
        }
    }
}
