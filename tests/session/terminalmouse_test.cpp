// Mouse navigation on a terminal connected to a host on loopback: clicks
// type keys to the BBS (drags select instead), the pointer follows the
// edges and shows a hand over rows that can be clicked, rows underline under
// the pointer and lose it again, all of it on the rows in view also while
// the history is shown, and links go to the browser page.

#include "../telnet/tnhost.h"
#include "../terminal/termhelpers.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/terminalmouse.h"
#include "telnet/tnemulvt.h"
#include "windowstub.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace trevant;
using namespace trevant::test;

namespace {

struct Fixture {
    TestHost host;
    TTnEmulVT term;
    TSessionState state;
    WindowStub window;
    TTerminalMouse mouse{state, term, window};
    int blocks = 0;

    Fixture()
    {
        useMainWindowGeometry(term);
        term.ParseURL = true;
        term.AfterDataAvailable = [this](TTnEmulVT *, const char *, int &) { ++blocks; };
        term.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&term));
    }
    void open()
    {
        term.SetHostName("127.0.0.1");
        term.Port = host.port();
        term.Connect();
        ASSERT_TRUE(host.waitForClient());
        ASSERT_TRUE(waitUntil([this] { return term.IsConnected(); }));
    }
    void screen(const QByteArray &bytes)
    {
        const int before = blocks;
        host.send(bytes);
        ASSERT_TRUE(waitUntil([&] { return blocks > before; }));
        host.received.clear();
    }
    // What the host received once the posted keys have gone out.
    QByteArray clickAt(int row, int col, qsizetype expect)
    {
        host.received.clear();
        QTest::mouseClick(&term, Qt::LeftButton, {}, cellRect(row, col).center());
        host.waitForReceived(expect, 2000);
        settle(20);
        return host.received;
    }
    bool underlined(int row, int col) const { return term.ReadLine(row)->Attrs[col] & AttrUnderline; }
};

} // namespace

TEST(TerminalMouseTest, ClicksTypeKeys)
{
    Fixture f;
    f.open();
    f.screen("\x1b[H\x1b[2J\x1b[9;1H> 12 author  title\x1b[11;10H(E)dit  (G)oodbye");

    // An article list with its cursor on row 8: a click on row 5 moves it
    // up three rows and opens the item.
    f.state.BBSState = stArticleList;
    EXPECT_EQ(f.clickAt(5, 40, 10), "\x1bOA\x1bOA\x1bOA\r");
    EXPECT_EQ(f.state.DownPos, cellRect(5, 40).center());
    EXPECT_EQ(f.state.UpPos, cellRect(5, 40).center());

    f.state.BBSState = stMainMenu;
    EXPECT_EQ(f.clickAt(10, 50, 2), "e\r");
    EXPECT_EQ(f.clickAt(10, 0, 3), "\x1bOD");
    f.state.BBSState = stMoreBelow;
    EXPECT_EQ(f.clickAt(10, 0, 6), "\x1bOD\x1bOD");
    EXPECT_EQ(f.clickAt(0, 40, 4), "\x1b[5~");
    EXPECT_EQ(f.clickAt(24, 40, 4), "\x1b[6~");

    // The right and middle buttons navigate nowhere.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        f.host.received.clear();
        QTest::mouseClick(&f.term, button, {}, cellRect(10, 0).center());
        settle(50);
        EXPECT_EQ(f.host.received, "") << button;
    }

    // While the host takes mouse reports, a click is only reported.
    f.screen("\x1b[?1000h");
    EXPECT_EQ(f.clickAt(10, 0, 12), "\x1b[M\x20\x21\x2b\x1b[M\x23\x21\x2b");
}

TEST(TerminalMouseTest, DisconnectedClicksOnlyRecordThePoint)
{
    Fixture f;
    f.term.WriteStr("\x1b[11;1H(E)dit");
    f.term.UpdateScreen();
    QTest::mouseClick(&f.term, Qt::LeftButton, {}, cellRect(10, 0).center());
    settle(30);
    EXPECT_EQ(f.state.DownPos, cellRect(10, 0).center());

    // The pointer keeps its shape over an edge and over a row that could
    // be clicked, but menu rows still underline.
    QTest::mouseMove(&f.term, cellRect(12, 1).center());
    EXPECT_EQ(f.term.cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(&f.term, cellRect(10, 40).center());
    EXPECT_EQ(f.term.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.state.HoverRow, 10);
    EXPECT_TRUE(f.underlined(10, 0));
}

TEST(TerminalMouseTest, PointerAndHover)
{
    Fixture f;
    f.open();
    f.screen("\x1b[H\x1b[2J\x1b[11;3H(M)ail box\x1b[13;3Hplain row");

    const struct {
        int row, col;
        QPoint hotSpot; // of the picture; none for the arrow
    } shapes[] = {
        {1, 40, {15, 1}}, {24, 40, {15, 30}}, {10, 1, {1, 15}}, {10, 79, {30, 15}},
    };
    for (const auto &s : shapes) {
        QTest::mouseMove(&f.term, cellRect(s.row, s.col).center());
        EXPECT_EQ(f.term.cursor().shape(), Qt::BitmapCursor);
        EXPECT_EQ(f.term.cursor().hotSpot(), s.hotSpot) << s.row << "," << s.col;
        EXPECT_FALSE(f.term.cursor().pixmap().isNull());
    }

    // A row that can be clicked underlines and shows a hand.
    QTest::mouseMove(&f.term, cellRect(10, 40).center());
    EXPECT_EQ(f.term.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.state.HoverRow, 10);
    EXPECT_TRUE(f.underlined(10, 2));
    EXPECT_FALSE(f.underlined(10, 8)); // the space after "(M)ail"

    // Moving on un-underlines the row; a plain row does not underline.
    QTest::mouseMove(&f.term, cellRect(12, 40).center());
    EXPECT_EQ(f.term.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.state.HoverRow, 12);
    EXPECT_FALSE(f.underlined(10, 2));
    EXPECT_FALSE(f.underlined(12, 2));

    // In a list every item row underlines.
    f.state.BBSState = stBoardList;
    QTest::mouseMove(&f.term, cellRect(10, 40).center());
    QTest::mouseMove(&f.term, cellRect(12, 40).center());
    EXPECT_TRUE(f.underlined(12, 2));

    // After new data has forgotten the row, the old row is left alone.
    f.state.HoverRow = -1;
    QTest::mouseMove(&f.term, cellRect(10, 40).center());
    EXPECT_TRUE(f.underlined(12, 2));
    EXPECT_TRUE(f.underlined(10, 2));
}

TEST(TerminalMouseTest, LinksOpenInTheBrowserPage)
{
    Fixture f;
    f.open();
    f.screen("\x1b[H\x1b[2J\x1b[10;5Hsee http://bbs.example.cn/a?b=1&c=2 now");
    QTest::mouseMove(&f.term, cellRect(9, 20).center());
    QTest::mouseClick(&f.term, Qt::LeftButton, {}, cellRect(9, 20).center());
    EXPECT_EQ(f.window.opened, QStringList{"http://bbs.example.cn/a?b=1&c=2"});
    EXPECT_TRUE(f.state.PageShown);
}

// Only a click navigates: a press that moves selects, also from the left
// edge where a click goes back, while a press that trembles a few pixels is
// still a click; a double click types the keys of its first click once.
TEST(TerminalMouseTest, DragsSelectAndDoubleClicksNavigateOnce)
{
    Fixture f;
    f.open();
    f.screen("\x1b[H\x1b[2J\x1b[11;1Hleft edge text");
    // Just right of a column's left edge: the boundary a drag takes.
    auto edge = [](int row, int col) { return cellRect(row, col).topLeft() + QPoint(1, 8); };

    QTest::mousePress(&f.term, Qt::LeftButton, {}, edge(10, 1));
    QTest::mouseMove(&f.term, edge(10, 9));
    QTest::mouseRelease(&f.term, Qt::LeftButton, {}, edge(10, 9));
    settle(50);
    EXPECT_EQ(f.host.received, "");
    EXPECT_EQ(f.term.SelectionBytes(true), "eft edge");

    QTest::mousePress(&f.term, Qt::LeftButton, {}, cellRect(10, 1).center());
    QTest::mouseMove(&f.term, cellRect(10, 1).center() + QPoint(2, 1));
    QTest::mouseRelease(&f.term, Qt::LeftButton, {}, cellRect(10, 1).center() + QPoint(2, 1));
    ASSERT_TRUE(f.host.waitForReceived(3, 2000));
    settle(20);
    EXPECT_EQ(f.host.received, "\x1bOD");
    EXPECT_FALSE(f.term.HasSelection());

    // Press, release, the second press as the window system reports it,
    // release.
    f.host.received.clear();
    QTest::mouseClick(&f.term, Qt::LeftButton, {}, cellRect(10, 0).center());
    QTest::mouseDClick(&f.term, Qt::LeftButton, {}, cellRect(10, 0).center());
    QTest::mouseRelease(&f.term, Qt::LeftButton, {}, cellRect(10, 0).center());
    ASSERT_TRUE(f.host.waitForReceived(3, 2000));
    settle(100);
    EXPECT_EQ(f.host.received, "\x1bOD");
}

// With the history in view the window's rows show older lines: a click and
// the hover act on the row shown, and history rows type nothing.
TEST(TerminalMouseTest, ClicksAndHoverFollowTheHistoryView)
{
    Fixture f;
    f.term.SetBackRows(100);
    f.open();
    QByteArray lines = "\x1b[H\x1b[2J";
    for (int i = 0; i < 40; ++i)
        lines += "history " + QByteArray::number(i) + "\r\n";
    f.screen(lines + "\x1b[6;1H(E)dit");
    ASSERT_TRUE(waitUntil([&] { return f.term.ReadLine(5)->Chars[0] == '('; }));
    ASSERT_GT(f.term.GetScreen()->HistoryCount(), 10);
    f.state.BBSState = stMainMenu;

    // Screen row 5 in window row 15.
    f.term.SetTopLine(-10);
    QTest::mouseMove(&f.term, cellRect(15, 40).center());
    EXPECT_EQ(f.state.HoverRow, 5);
    EXPECT_TRUE(f.underlined(5, 0));
    EXPECT_EQ(f.term.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.clickAt(15, 40, 2), "e\r");

    // A history row: no edge, no row of the BBS.
    f.term.SetTopLine(-10);
    QTest::mouseMove(&f.term, cellRect(5, 1).center());
    EXPECT_EQ(f.state.HoverRow, -1);
    EXPECT_FALSE(f.underlined(5, 0));
    EXPECT_EQ(f.term.cursor().shape(), Qt::ArrowCursor);
    f.host.received.clear();
    QTest::mouseClick(&f.term, Qt::LeftButton, {}, cellRect(5, 1).center());
    settle(100);
    EXPECT_EQ(f.host.received, "");
}
