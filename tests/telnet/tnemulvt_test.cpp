// The terminal session over a real loopback connection: received blocks,
// typed characters and their pairing, key sequences, mouse selection, links
// and mouse reports.

#include "telnet/tnemulvt.h"
#include "../terminal/termhelpers.h"
#include "tnhost.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QScrollBar>
#include <QTest>

using namespace trevant;
using namespace trevant::test;

namespace {

// A terminal with the main window's cell geometry, connected to a test host.
struct Session {
    TestHost host;
    TTnEmulVT term;
    int connected = 0, closed = 0;
    QList<QByteArray> after;
    bool zeroAfter = true;
    QByteArray screenAtAfter;

    Session()
    {
        useMainWindowGeometry(term);
        term.ParseURL = true;
        term.OnSessionConnected = [this](TTnEmulVT *) { ++connected; };
        term.OnSessionClosed = [this](TTnEmulVT *) { ++closed; };
        term.AfterDataAvailable = [this](TTnEmulVT *t, const char *b, int &n) {
            after << QByteArray(b, n);
            zeroAfter = zeroAfter && b[n] == 0;
            screenAtAfter = QByteArray(t->ReadLine(0)->text(), 80);
        };
    }

    void open()
    {
        term.SetHostName("127.0.0.1");
        term.Port = host.port();
        term.Connect();
        ASSERT_TRUE(host.waitForClient());
        ASSERT_TRUE(waitUntil([this] { return term.IsConnected() && connected == 1; }));
        host.received.clear();
    }

    void type(unsigned char c) { term.KeyPress(c); }

    void showTerminal()
    {
        term.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&term));
    }
};

QPoint cellCentre(int row, int col)
{
    return QPoint(3 + col * 8 + 4, 2 + row * 16 + 8);
}

// A point just right of a column's left edge: the boundary a drag starts or
// ends at is that column's left edge.
QPoint edge(int row, int col)
{
    return QPoint(3 + col * 8 + 1, 2 + row * 16 + 8);
}

// A selected cell is painted inverted: its background takes the text colour.
bool isInverted(const QImage &img, int row, int col)
{
    const QRect cell = cellRect(row, col);
    return countColor(img, cell, qRgb(200, 200, 200)) > countColor(img, cell, qRgb(0, 0, 0));
}

} // namespace

TEST(TnEmulVTTest, ConnectWithoutHostDoesNothing)
{
    TTnEmulVT t;
    t.Clear();
    t.WriteStr("keep");
    t.Connect();
    EXPECT_EQ(QByteArray(t.ReadLine(0)->text(), 4), "keep");
    EXPECT_FALSE(t.IsConnected());
    EXPECT_EQ(t.Send("x", 1), -1);
    EXPECT_EQ(t.SendStr("x"), -1);
}

TEST(TnEmulVTTest, ReceivedBlocksReachTheScreenFirst)
{
    Session s;
    s.open();
    s.host.send("\x1b[H\x1b[2J\xD6\xD0\xCE\xC4 text");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));
    EXPECT_EQ(s.after[0], QByteArray("\x1b[H\x1b[2J\xD6\xD0\xCE\xC4 text"));
    EXPECT_TRUE(s.zeroAfter);
    EXPECT_TRUE(s.screenAtAfter.startsWith("\xD6\xD0\xCE\xC4 text"));
}

TEST(TnEmulVTTest, TypedChineseLeavesInOneSend)
{
    Session s;
    s.open();
    s.type(0xC4);
    settle(50);
    EXPECT_TRUE(s.host.received.isEmpty()); // the lead byte is held
    EXPECT_TRUE(s.term.LeadPending);
    s.type(0xE3);
    ASSERT_TRUE(s.host.waitForReceived(2));
    EXPECT_EQ(s.host.received, QByteArray("\xC4\xE3"));
    EXPECT_TRUE(s.term.EchoPending);

    // The echo comes back: shown at once, and the pending echo is done.
    s.host.send("\xC4\xE3");
    ASSERT_TRUE(waitUntil([&] { return !s.term.EchoPending; }));

    // A lead byte followed by an ASCII key goes out alone first.
    s.host.received.clear();
    s.type(0xC4);
    s.type('a');
    ASSERT_TRUE(s.host.waitForReceived(2));
    EXPECT_EQ(s.host.received, QByteArray("\xC4" "a"));

    // Upper lock changes lower-case letters only.
    s.host.received.clear();
    s.term.UpperLock = true;
    for (unsigned char c : {'q', 'Q', '5'})
        s.type(c);
    ASSERT_TRUE(s.host.waitForReceived(3));
    EXPECT_EQ(s.host.received, QByteArray("QQ5"));
}

TEST(TnEmulVTTest, KeySequencesGoOutWhole)
{
    Session s;
    s.open();
    s.term.ProcessFKeys(0x48, 0, true); // Up
    s.term.DoKeyBuffer("\r\n", 2);
    ASSERT_TRUE(s.host.waitForReceived(5));
    EXPECT_EQ(s.host.received, QByteArray("\x1bOA\r\n"));
}

TEST(TnEmulVTTest, FailedConnectRaisesConnectedWithAnError)
{
    TTnEmulVT t;
    int connected = 0, closed = 0;
    t.OnSessionConnected = [&](TTnEmulVT *) { ++connected; };
    t.OnSessionClosed = [&](TTnEmulVT *) { ++closed; };
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    probe.close(); // nothing listens there now
    t.SetHostName("127.0.0.1");
    t.Port = port;
    t.Connect();
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(t.Error, TnErrConnectionRefused);
}

// A drag selects running text, from the press point to the pointer; with
// Alt held it selects a rectangle. Either way the highlight and the copied
// text are one: the highlighted cells are painted inverted and nothing else
// is, the clipboard text ends its lines with LF, the raw cells with CR LF.
TEST(TnEmulVTTest, HighlightAndCopyAreOneSelectionFromThePress)
{
    Session s;
    s.open();
    s.showTerminal();
    s.host.send("\x1b[H\x1b[2Jabcdefgh\r\nijklmnop\r\nqrstuvwx\r\n");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));

    // The cells highlighted on a row, as columns [first, end).
    struct Span {
        int first, end;
    };
    const struct {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QPoint press, firstMove, release;
        QByteArray text;       // the raw cells
        QByteArray clipboard;  // trimmed, for the clipboard
        Span rows[4];
    } drags[] = {
        {"text, down and right", {}, edge(0, 1), edge(0, 2), edge(1, 4),
         "bcdefgh" + QByteArray(72, ' ') + "\r\nijkl", "bcdefgh\nijkl", {{1, 80}, {0, 4}, {}, {}}},
        {"text, up and left", {}, edge(1, 4), edge(1, 3), edge(0, 1),
         "bcdefgh" + QByteArray(72, ' ') + "\r\nijkl", "bcdefgh\nijkl", {{1, 80}, {0, 4}, {}, {}}},
        {"text, one row, leftwards", {}, edge(2, 7), edge(2, 5), edge(2, 3), "tuvw", "tuvw",
         {{}, {}, {3, 7}, {}}},
        {"rectangle, down and right", Qt::AltModifier, edge(0, 1), edge(0, 2), edge(1, 4),
         "bcd\r\njkl", "bcd\njkl", {{1, 4}, {1, 4}, {}, {}}},
        {"rectangle, up and left", Qt::AltModifier, edge(1, 4), edge(1, 3), edge(0, 1),
         "bcd\r\njkl", "bcd\njkl", {{1, 4}, {1, 4}, {}, {}}},
        {"rectangle, first motion far from the press", Qt::AltModifier, edge(0, 1), edge(2, 6),
         edge(2, 6), "bcdef\r\njklmn\r\nrstuv", "bcdef\njklmn\nrstuv", {{1, 6}, {1, 6}, {1, 6}, {}}},
    };
    for (const auto &d : drags) {
        SCOPED_TRACE(d.name);
        QTest::mousePress(&s.term, Qt::LeftButton, d.modifiers, d.press);
        QTest::mouseMove(&s.term, d.firstMove);
        QTest::mouseMove(&s.term, d.release);
        QTest::mouseRelease(&s.term, Qt::LeftButton, d.modifiers, d.release);
        ASSERT_TRUE(s.term.HasSelection());
        EXPECT_EQ(s.term.GetSelText(), d.text);
        EXPECT_EQ(s.term.SelectionBytes(true), d.clipboard);
        const QImage img = render(s.term);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 80; col += 3)
                EXPECT_EQ(isInverted(img, row, col), col >= d.rows[row].first && col < d.rows[row].end)
                    << "row " << row << ", column " << col;
    }

    // Dragged past the grid: held to the last row and column; the copy
    // loses the trailing spaces.
    QTest::mousePress(&s.term, Qt::LeftButton, Qt::AltModifier, edge(2, 2));
    QTest::mouseMove(&s.term, QPoint(s.term.width() - 1, s.term.height() - 1));
    QTest::mouseRelease(&s.term, Qt::LeftButton, Qt::AltModifier,
                        QPoint(s.term.width() - 1, s.term.height() - 1));
    EXPECT_EQ(s.term.SelectionBytes(true), "stuvwx");
    EXPECT_EQ(s.term.GetSelection().LastRow(), 24);
    EXPECT_TRUE(isInverted(render(s.term), 24, 79));

    // The raw text into a small buffer: no room for a CR LF, the rows run
    // together up to the last byte of room.
    QTest::mousePress(&s.term, Qt::LeftButton, Qt::AltModifier, edge(0, 1));
    QTest::mouseMove(&s.term, edge(1, 4));
    QTest::mouseRelease(&s.term, Qt::LeftButton, Qt::AltModifier, edge(1, 4));
    char one[1] = {'x'};
    EXPECT_EQ(s.term.GetSelTextBuf(one, 1), 0);
    EXPECT_EQ(one[0], 0);
    char small[6];
    EXPECT_EQ(s.term.GetSelTextBuf(small, 6), 5);
    EXPECT_EQ(QByteArray(small), "bcdjk");

    // A click without a drag removes the selection.
    QTest::mouseClick(&s.term, Qt::LeftButton, {}, cellCentre(3, 3));
    EXPECT_FALSE(s.term.HasSelection());
    EXPECT_FALSE(isInverted(render(s.term), 0, 2));

    // A press that moves less than the drag distance is a click: it
    // selects nothing.
    QTest::mousePress(&s.term, Qt::LeftButton, {}, edge(0, 1));
    QTest::mouseMove(&s.term, edge(0, 1) + QPoint(2, 0));
    QTest::mouseRelease(&s.term, Qt::LeftButton, {}, edge(0, 1) + QPoint(2, 0));
    EXPECT_FALSE(s.term.HasSelection());
}

// A double click takes the word under the pointer, whole GBK characters
// included; the selection becomes the primary one, which a middle click
// sends to the host.
TEST(TnEmulVTTest, DoubleClickSelectsAWordAndMiddleClickPastesIt)
{
    Session s;
    s.open();
    s.showTerminal();
    // "看 bbs.example.cn/x?a=1 的文章, ok"
    s.host.send("\x1b[H\x1b[2J\xBF\xB4 bbs.example.cn/x?a=1 \xB5\xC4\xCE\xC4\xD5\xC2, ok");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));

    const struct {
        int col;
        QByteArray word;
    } words[] = {
        {5, "bbs.example.cn/x?a=1"},
        {27, "\xB5\xC4\xCE\xC4\xD5\xC2"}, // the trail byte of the second character
        {30, ","},
        {0, "\xBF\xB4"},
        {3, "bbs.example.cn/x?a=1"},
        {2, ""}, // a space
    };
    for (const auto &w : words) {
        SCOPED_TRACE(w.col);
        QTest::mouseDClick(&s.term, Qt::LeftButton, {}, cellCentre(0, w.col));
        EXPECT_EQ(s.term.SelectionBytes(true), w.word);
        EXPECT_EQ(s.term.HasSelection(), !w.word.isEmpty());
    }

    QTest::mouseDClick(&s.term, Qt::LeftButton, {}, cellCentre(0, 10));
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "bbs.example.cn/x?a=1");
    }
    s.host.received.clear();
    QTest::mouseClick(&s.term, Qt::MiddleButton, {}, cellCentre(5, 5));
    ASSERT_TRUE(s.host.waitForReceived(20));
    EXPECT_EQ(s.host.received, "bbs.example.cn/x?a=1");
    EXPECT_TRUE(s.term.HasSelection()); // the middle click leaves the selection
}

TEST(TnEmulVTTest, LinksAreHighlightedAndClicked)
{
    Session s;
    s.open();
    s.showTerminal();
    QByteArray clicked;
    int moveIn = 0;
    s.term.OnLinkClick = [&](TTnEmulVT *, const QByteArray &link) { clicked = link; };
    s.term.OnLinkMoveIn = [&](TTnEmulVT *) { ++moveIn; };
    s.host.send("\x1b[H\x1b[2Jsee http://bbs.example.cn/doc?b=Test&n=1 \xB0\xA1");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));

    QTest::mouseMove(&s.term, cellCentre(0, 10));
    EXPECT_GT(moveIn, 0);
    EXPECT_EQ(s.term.UrlRect.Left, 3 + 4 * 8);
    // The margin above the link is no link: the highlight goes.
    QTest::mouseMove(&s.term, QPoint(cellCentre(0, 10).x(), 0));
    EXPECT_EQ(s.term.UrlRect.Top, -1);
    QTest::mouseMove(&s.term, cellCentre(0, 10));
    QTest::mouseClick(&s.term, Qt::LeftButton, {}, cellCentre(0, 10));
    EXPECT_EQ(clicked, QByteArray("http://bbs.example.cn/doc?b=Test&n=1"));

    // New data removes the highlight.
    s.after.clear();
    s.host.send("x");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));
    EXPECT_EQ(s.term.UrlRect.Top, -1);
}

TEST(TnEmulVTTest, MouseReportsWhenTheHostAsks)
{
    Session s;
    s.open();
    s.showTerminal();
    s.host.send("\x1b[?1000h");
    ASSERT_TRUE(waitUntil([&] { return s.term.GetScreen()->MouseReport(); }));
    QTest::mousePress(&s.term, Qt::LeftButton, {}, cellCentre(0, 0));
    QTest::mouseRelease(&s.term, Qt::LeftButton, {}, cellCentre(0, 0));
    QTest::mousePress(&s.term, Qt::RightButton, Qt::ControlModifier, cellCentre(2, 5));
    ASSERT_TRUE(s.host.waitForReceived(18));
    EXPECT_EQ(s.host.received, QByteArray("\x1b[M\x20\x21\x21"
                                          "\x1b[M\x23\x21\x21"
                                          "\x1b[M\x32\x26\x23"));
    // With Shift held the press selects instead.
    s.host.received.clear();
    QTest::mousePress(&s.term, Qt::LeftButton, Qt::ShiftModifier, cellCentre(0, 0));
    settle(30);
    EXPECT_TRUE(s.host.received.isEmpty());
    EXPECT_TRUE(s.term.MouseIsDown);
}

// Whatever the last host left behind, the next connection starts from a
// fresh terminal: its banner shows as sent and it gets no mouse reports it
// never asked for.
TEST(TnEmulVTTest, EachConnectStartsFromAFreshTerminal)
{
    Session s;
    s.open();
    s.showTerminal();
    s.term.setFocus();
    s.host.send("\x1b[?1000h\x1b[?25l\x1b[?7l\x1b[5;10r\x1b[8m\x1b[7m\x1b(0\x1b[1;2000000001I");
    ASSERT_TRUE(waitUntil([&] { return s.term.GetScreen()->LiteralCount() > 0; }));
    ASSERT_TRUE(s.term.GetScreen()->MouseReport());
    s.host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return s.closed == 1; }));

    TestHost next;
    s.term.Port = next.port();
    s.term.Connect();
    ASSERT_TRUE(next.waitForClient());
    ASSERT_TRUE(waitUntil([&] { return s.term.IsConnected(); }));
    s.after.clear();
    next.send("\x1b[1mWelcome\x1b[m to host two\r\n");
    ASSERT_TRUE(waitUntil([&] { return !s.after.isEmpty(); }));
    const TTermScreen &screen = *s.term.GetScreen();
    EXPECT_EQ(QByteArray(s.term.ReadLine(0)->text(), 19), "Welcome to host two");
    EXPECT_EQ(s.term.ReadLine(0)->Attrs[0], AttrDefault | AttrBright);
    EXPECT_EQ(s.term.ReadLine(0)->Attrs[8], AttrDefault);
    EXPECT_EQ(screen.LiteralCount(), 0);
    EXPECT_EQ(screen.ScrollBottom(), screen.DefaultScrollBottom());
    EXPECT_TRUE(screen.AutoWrap());
    // Shown with the screen update, at the latest one frame after the data.
    EXPECT_TRUE(waitUntil([&] { return s.term.CaretShown; }));

    QTest::mouseClick(&s.term, Qt::LeftButton, {}, cellCentre(2, 2));
    settle(30);
    EXPECT_TRUE(next.received.isEmpty());
}

// Scrolled into the history, a drag selects history text; a typed key goes
// back to the live screen before it is sent. End-of-record marks from the
// host reach the handler set on the terminal.
TEST(TnEmulVTTest, HistoryViewSelectionAndEndOfRecord)
{
    Session s;
    QScrollBar bar(Qt::Vertical);
    s.term.SetBackRows(100);
    s.term.SetVScrollBar(&bar);
    int records = 0;
    s.term.SetOnEndOfRecord([&](TTnCnx *) { ++records; });
    s.open();
    s.showTerminal();
    QByteArray lines = "\x1b[H\x1b[2J\x1b[r";
    for (int i = 0; i < 40; ++i)
        lines += "history " + QByteArray::number(i) + "\r\n";
    s.host.send(lines + "\xff\xef");
    ASSERT_TRUE(waitUntil([&] { return records == 1; }));
    ASSERT_EQ(s.term.GetScreen()->HistoryCount(), 17); // the host scrolls rows 0..23

    bar.setValue(-17); // "history 0" at the top of the window
    QTest::mousePress(&s.term, Qt::LeftButton, {}, edge(0, 0));
    QTest::mouseMove(&s.term, edge(1, 9));
    QTest::mouseRelease(&s.term, Qt::LeftButton, {}, edge(1, 9));
    EXPECT_EQ(s.term.SelectionBytes(true), "history 0\nhistory 1");

    s.host.received.clear();
    s.type('x');
    ASSERT_TRUE(s.host.waitForReceived(1));
    EXPECT_EQ(s.term.GetTopLine(), 0);
    EXPECT_EQ(bar.value(), 0);
}
