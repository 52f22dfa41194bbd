// The screen model: storing bytes, wrapping, scrolling, history, the escape
// collector and resizing.

#include "screenhelpers.h"

#include <QRandomGenerator>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace trevant;
using namespace trevant::test;

TEST(TLineTest, NewAndClearedLines)
{
    TLine line;
    EXPECT_EQ(std::strlen(line.text()), size_t(MaxCells));
    EXPECT_EQ(line.Attrs[0], 7);
    EXPECT_EQ(line.Attrs[131], 7);
    EXPECT_EQ(line.Attrs[132], 0); // a new line's overflow cell is 0
    line.Chars[5] = 'x';
    line.Attrs[132] = 0x44;
    line.Clear(0x4B); // the argument is ignored
    EXPECT_EQ(line.Chars[5], ' ');
    EXPECT_EQ(line.Attrs[5], 7);
    EXPECT_EQ(line.Attrs[132], 0x44); // kept
}

TEST(ScreenTest, WrapsAt81Bytes)
{
    TTermScreen s;
    feed(s, QByteArray(80, 'a') + "b");
    EXPECT_EQ(s.CursorRow(), 1);
    EXPECT_EQ(s.CursorCol(), 1);
    EXPECT_EQ(s.GetLines(1)->Chars[0], 'b');
    EXPECT_EQ(rowText(s, 0), std::string(80, 'a'));
}

TEST(ScreenTest, AutoWrapOffFillsOverflowCell)
{
    TTermScreen s;
    feed(s, "\x1b[?7l"); // no autowrap
    QByteArray text;
    for (int i = 0; i < 140; ++i)
        text.append(char('A' + i % 26));
    feed(s, text);
    EXPECT_EQ(s.CursorRow(), 0);
    EXPECT_EQ(s.CursorCol(), 132);
    EXPECT_EQ(s.GetLines(0)->Chars[131], 'A' + 131 % 26);
    EXPECT_EQ(s.GetLines(0)->Chars[132], 'A' + 139 % 26); // the last byte
    EXPECT_EQ(s.GetLines(0)->Chars[133], 0);
    EXPECT_EQ(s.GetLines(1)->Chars[0], ' ');
}

TEST(ScreenTest, ControlBytes)
{
    struct Case {
        const char *name;
        QByteArray input;
        bool autoLF, autoCR;
        int row, col;
    } cases[] = {
        {"tab from 0", "\t", false, false, 1, 8},
        {"tab from 8", QByteArray(8, 'x') + "\t", false, false, 1, 16},
        {"tab from 5", "12345\t", false, false, 1, 8},
        {"tab stops at the overflow cell", QByteArray(20, '\t'), false, false, 1, 132},
        {"CR with AutoLF", "ab\r", true, false, 2, 0},
        {"CR without AutoLF", "ab\r", false, false, 1, 0},
        {"LF with AutoCR", "ab\n", false, true, 2, 0},
        {"LF without AutoCR", "ab\n", false, false, 2, 2},
        {"BS at column 0 stays", "\b", false, false, 1, 0},
        {"BS", "ab\b", false, false, 1, 1},
        {"NUL ignored", QByteArray("a\0b", 3), false, false, 1, 2},
        {"FF is a glyph", "\x0c", false, false, 1, 1},
        {"VT is a glyph", "\x0b", false, false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTermScreen s;
        s.SetAutoLF(c.autoLF);
        s.SetAutoCR(c.autoCR);
        s.GotoXY(0, 1);
        feed(s, c.input);
        EXPECT_EQ(s.CursorRow(), c.row);
        EXPECT_EQ(s.CursorCol(), c.col);
    }
    TTermScreen s;
    feed(s, "\x0c");
    EXPECT_EQ(s.GetLines(0)->Chars[0], 0x0C);
}

TEST(ScreenTest, BellMarksAllAndChangesNothing)
{
    TTermScreen s;
    int beeps = 0;
    s.OnBeep = [&](TTermScreen *) { ++beeps; };
    feed(s, "ab");
    s.InvClear();
    feed(s, "\a");
    EXPECT_TRUE(s.AllInvalid());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(rowText(s, 0), "ab");
    EXPECT_EQ(s.CursorCol(), 2);
}

TEST(ScreenTest, GbkBytesStoredAsTheyCome)
{
    TTermScreen s;
    // "中文" in GBK; a lead byte in the last column is split by the wrap.
    feed(s, QByteArray(79, ' ') + "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(s.GetLines(0)->Chars[79], 0xD6);
    EXPECT_EQ(s.GetLines(1)->Chars[0], 0xD0);
    EXPECT_EQ(s.GetLines(1)->Chars[1], 0xCE);
    EXPECT_EQ(s.GetLines(1)->Chars[2], 0xC4);
}

TEST(ScreenTest, RegionScrollingFeedsHistory)
{
    TTermScreen s;
    s.SetBackRowCount(10);
    for (int r = 0; r < 25; ++r) {
        s.GotoXY(0, r);
        feed(s, QByteArray("row") + QByteArray::number(r));
    }
    s.SetScrollRegion(5, 10);
    s.GotoXY(0, 10);
    feed(s, "\n");
    EXPECT_EQ(rowText(s, 4), "row4");
    EXPECT_EQ(rowText(s, 5), "row6");
    EXPECT_EQ(rowText(s, 9), "row10");
    EXPECT_EQ(rowText(s, 10), "");
    EXPECT_EQ(rowText(s, 11), "row11");
    EXPECT_EQ(rowText(s, -1), "row5"); // the region's top line entered the history
    EXPECT_EQ(s.BackEnd(), -1);
    expectInvariants(s);
}

TEST(ScreenTest, HistoryKeepsBackRowsMinusOne)
{
    TTermScreen s;
    s.SetBackRowCount(10);
    s.GotoXY(0, 24);
    for (int i = 0; i < 45; ++i) {
        feed(s, QByteArray("line") + QByteArray::number(i) + "\r\n");
        expectInvariants(s);
    }
    // 45 line feeds on the bottom row: lines 0..20 of the first screen
    // scrolled off; the history keeps the newest 9.
    EXPECT_EQ(s.BackEnd(), -9);
    EXPECT_EQ(rowText(s, -1), "line20");
    EXPECT_EQ(rowText(s, -9), "line12");
    EXPECT_EQ(rowText(s, 23), "line44");
}

TEST(ScreenTest, HistoryOfOneKeepsEveryRowItsOwnLine)
{
    TTermScreen s;
    s.SetBackRowCount(1);
    for (int r = 0; r < 25; ++r) {
        s.GotoXY(0, r);
        feed(s, QByteArray("row") + QByteArray::number(r));
    }
    s.GotoXY(0, 24);
    feed(s, "\n\n");
    expectInvariants(s);
    EXPECT_EQ(rowText(s, 0), "row2");
    EXPECT_EQ(rowText(s, 22), "row24");
    EXPECT_EQ(rowText(s, 23), "");
    EXPECT_EQ(s.BackEnd(), 0);
}

TEST(ScreenTest, ReadLineOutOfRange)
{
    TTermScreen s;
    s.SetBackRowCount(5);
    EXPECT_EQ(s.GetLines(25), s.GetLines(24));
    EXPECT_EQ(s.GetLines(1000), s.GetLines(24));
    EXPECT_NE(s.GetLines(-1), s.GetLines(0));
    // Rows older than the history read as its oldest line, never outside.
    EXPECT_EQ(s.GetLines(-100), s.GetLines(-5));
}

TEST(ScreenTest, EscapeCollection)
{
    {
        TTermScreen s;
        feed(s, "\x1b[1;31mX");
        EXPECT_EQ(rowText(s, 0), "X");
        EXPECT_FALSE(s.InEscape());
        EXPECT_EQ(s.EscapeBytes().size(), 0);
    }
    {
        // The asterisk sound at the 80th collected byte, then plain text.
        TTermScreen s;
        int sounds = 0;
        s.OnOverflowSound = [&](TTermScreen *) { ++sounds; };
        feed(s, "\x1b[" + QByteArray(100, '7'));
        EXPECT_EQ(sounds, 1);
        EXPECT_FALSE(s.InEscape());
        // "[" and 79 digits were collected; 21 digits print.
        EXPECT_EQ(rowText(s, 0), std::string(21, '7'));
    }
    {
        TTermScreen s;
        feed(s, "\x1b]0;a window title; with [brackets] m\x07Z");
        EXPECT_EQ(rowText(s, 0), "Z");
    }
    {
        // An operating-system command ends only with BEL or overflow.
        TTermScreen s;
        feed(s, "\x1b]" + QByteArray(78, 'x') + "\x07" + "Y");
        EXPECT_EQ(rowText(s, 0), "Y");
        TTermScreen t;
        feed(t, "\x1b]" + QByteArray(90, 'x'));
        EXPECT_EQ(rowText(t, 0), std::string(11, 'x'));
    }
}

// A sequence ends at the collector's limit whether it arrives in one block
// or byte by byte: 79 bytes after the ESC still take a final byte, the 80th
// gives up with the overflow sound and shows what follows.
TEST(ScreenTest, CollectorLimitInBlocksAndBytes)
{
    const struct {
        QByteArray input;
        int sounds;
        std::string row;
    } cases[] = {
        {"\x1b[" + QByteArray(78, '1') + "mX", 0, "X"},
        {"\x1b[" + QByteArray(79, '1') + "mX", 1, "mX"},
        {"\x1b" + QByteArray(79, '9') + "xY", 0, "Y"},
        {"\x1b" + QByteArray(80, '9') + "xY", 1, "xY"},
    };
    for (const auto &c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.input.size() << " bytes" << (bytewise ? ", byte by byte" : ""));
            TTermScreen s;
            int sounds = 0;
            s.OnOverflowSound = [&](TTermScreen *) { ++sounds; };
            if (bytewise) {
                for (char b : c.input)
                    s.WriteChar(static_cast<unsigned char>(b));
            } else {
                feed(s, c.input);
            }
            EXPECT_EQ(sounds, c.sounds);
            EXPECT_EQ(rowText(s, 0), c.row);
        }
    }
}

TEST(ScreenTest, GotoClampsAndReadStr)
{
    TTermScreen s;
    s.GotoXY(-5, 99);
    EXPECT_EQ(s.CursorRow(), 24);
    EXPECT_EQ(s.CursorCol(), 0);
    feed(s, "hello");
    s.GotoXY(1, 24);
    EXPECT_EQ(s.ReadStr(), QByteArray("ello") + QByteArray(75, ' '));
    feed(s, QByteArray(79, 'x')); // up to column 80, the wrap still to come
    EXPECT_TRUE(s.ReadStr().isEmpty());
}

TEST(ScreenTest, EolAndEop)
{
    TTermScreen s;
    for (int r = 0; r < 3; ++r) {
        s.GotoXY(0, r);
        feed(s, "abcdef");
    }
    s.SetCurAttr(0x40);
    s.GotoXY(2, 1);
    s.InvClear();
    s.Eop();
    EXPECT_EQ(rowText(s, 0), "abcdef");
    EXPECT_EQ(rowText(s, 1), "ab");
    EXPECT_EQ(s.GetLines(1)->Attrs[2], 0x40); // erased with the current attribute
    EXPECT_EQ(s.GetLines(1)->Attrs[80], 0x40);
    EXPECT_EQ(rowText(s, 2), "");
    EXPECT_EQ(s.GetLines(2)->Attrs[0], 7); // rows below: attribute 7
    EXPECT_EQ(s.InvRectangle().top, 1);
    EXPECT_EQ(s.InvRectangle().bottom, 25);
}

TEST(ScreenTest, ResizeKeepsTextAtTheBottom)
{
    TTermScreen s;
    s.GotoXY(0, 24);
    feed(s, "bottom");
    s.SetRowCount(30);
    EXPECT_EQ(rowText(s, 29), "bottom");
    EXPECT_EQ(s.CursorRow(), 29);
    EXPECT_EQ(s.ScrollBottom(), 29);
    s.SetRowCount(10);
    EXPECT_EQ(rowText(s, 9), "bottom");
    EXPECT_EQ(s.CursorRow(), 9);
    s.SetRowCount(500); // beyond the tallest screen
    EXPECT_EQ(s.RowCount(), MaxRows);
    expectInvariants(s);
}

TEST(ScreenTest, CopyScreenToBack)
{
    TTermScreen s;
    s.SetRowCount(3);
    s.SetBackRowCount(7);
    for (int round = 0; round < 4; ++round) {
        for (int r = 0; r < 3; ++r) {
            s.GotoXY(0, r);
            feed(s, QByteArray("s") + QByteArray::number(round) + "r" + QByteArray::number(r));
        }
        s.CopyScreenToBack();
        expectInvariants(s);
    }
    EXPECT_EQ(rowText(s, -1), "s3r2");
    EXPECT_EQ(rowText(s, -3), "s3r0");
    EXPECT_EQ(rowText(s, -4), "s2r2");
    EXPECT_EQ(rowText(s, 0), "s3r0"); // the screen itself is unchanged
    EXPECT_EQ(s.BackEnd(), -6);
}

// Random bytes, biased towards escape sequences and control bytes, keep
// every invariant of the model after each byte.
TEST(ScreenTest, RandomInputKeepsInvariants)
{
    QRandomGenerator rng(20261213);
    const QByteArray pieces[] = {
        "\x1b[", "\x1b]", "\x1b(", "\x1b(0", "\x1b(B", ";", "?", "\x1b", "\r", "\n", "\t", "\b",
        "\x0e", "\x0f", "\x1b[1;", "I", "m", "H", "J", "K", "L", "M", "P", "@", "X", "r", "h",
        "l", "A", "B", "C", "D", "G", "d", "S", "7", "8", "25", "99999999999", "\xb0\xa1", "\x07",
    };
    for (int run = 0; run < 40; ++run) {
        TTermScreen s;
        s.SetBackRowCount(int(rng.bounded(4)) * 9);
        s.SetRowCount(1 + int(rng.bounded(50)));
        s.SetColCount(1 + int(rng.bounded(132)));
        if (!rng.bounded(2))
            s.WriteStr("\x1b[?7l"); // no autowrap
        if (rng.bounded(2))
            s.WriteStr("\x1b[0I"); // translation on
        if (rng.bounded(2))
            s.SetOptions(vtoCopyBackOnClear);
        for (int i = 0; i < 4000; ++i) {
            if (rng.bounded(3) == 0) {
                s.WriteStr(pieces[rng.bounded(int(std::size(pieces)))]);
            } else {
                s.WriteChar(static_cast<unsigned char>(rng.bounded(256)));
            }
            if (i % 50 == 0) {
                expectInvariants(s);
                if (HasFatalFailure())
                    return;
            }
        }
        expectInvariants(s);
    }
}

// Block writes store runs of printable bytes at once and interpret the
// escape sequences that lie whole in a block where they lie; they must leave
// exactly the screen that writing byte by byte leaves, wherever the blocks
// are cut.
TEST(ScreenTest, BlockWriteEqualsByteWrites)
{
    QRandomGenerator rng(77);
    const QByteArray pieces[] = {"\x1b[", "m", ";", "31", "\x1b(0", "\x1b(B", "\x1b[1;5I", "\x1b[0I",
                                 "\x1b[4I", "\r\n", "\x0e", "\x0f", "\x1b[?7l", "\x1b[?7h", "\x1b[7m",
                                 "\x1b[4m", "\x1b[5;10r", "H", "\xd6\xd0", "\t", "\x1b[2J",
                                 "\x1b[1;33;44m", "\x1b[m", "\x1b[0;37;40m", "\x1b[;m", "\x1b[27m",
                                 "\x1b[24;1H\x1b[K", "\x1b[0;1;4;5;7;30;47;22m", "\x1b]0;title\x07",
                                 "\x1b" + QByteArray(90, '9'), "\x1b" "7", "\x1b" "8", "\x1bM", "\x1b(", ""};
    for (int run = 0; run < 30; ++run) {
        QByteArray data;
        while (data.size() < 20000) {
            if (rng.bounded(4) == 0)
                data += pieces[rng.bounded(int(std::size(pieces)))];
            else
                data += QByteArray(int(rng.bounded(1, 120)), char(rng.bounded(0x20, 0x100)));
        }
        TTermScreen a, b;
        for (TTermScreen *s : {&a, &b}) {
            s->SetBackRowCount(run % 3 == 0 ? 30 : 0);
            s->SetColCount(20 + run * 3);
            s->SetDefaultHighlight(run % 4 == 1);
            if (run % 2)
                s->WriteStr("\x1b[0I"); // translation on
        }
        for (char c : data)
            a.WriteChar(static_cast<unsigned char>(c));
        // The connection's blocks, or cuts anywhere (inside sequences too).
        for (qsizetype off = 0, n; off < data.size(); off += n) {
            n = std::min<qsizetype>(run % 5 == 4 ? rng.bounded(1, 40) : 2048, data.size() - off);
            b.WriteBuffer(data.constData() + off, n);
        }
        ASSERT_EQ(a.CursorRow(), b.CursorRow());
        ASSERT_EQ(a.CursorCol(), b.CursorCol());
        ASSERT_EQ(a.CurAttr(), b.CurAttr());
        ASSERT_EQ(a.BackEnd(), b.BackEnd());
        for (int r = -a.BackRowCount(); r < a.RowCount(); ++r) {
            ASSERT_EQ(std::memcmp(a.GetLines(r)->Chars, b.GetLines(r)->Chars, MaxCells + 1), 0) << r;
            ASSERT_EQ(std::memcmp(a.GetLines(r)->Attrs, b.GetLines(r)->Attrs, sizeof(TLine::Attrs)), 0)
                << r;
        }
    }
}

namespace {

// The history as plain lists: every scroll moves every line. The ring must
// give the same rows.
struct ShiftingModel {
    int rows, back;
    std::vector<std::string> screen;
    std::deque<std::string> history; // newest first, at most back-1 lines
    int top = 0, bottom;

    ShiftingModel(int rows, int back) : rows(rows), back(back), screen(size_t(rows)), bottom(rows - 1) {}

    void keep(const std::string &line)
    {
        history.push_front(line);
        if (int(history.size()) > back - 1)
            history.pop_back();
    }
    void scrollUp()
    {
        if (back > 1)
            keep(screen[size_t(top)]);
        screen.erase(screen.begin() + top);
        screen.insert(screen.begin() + bottom, "");
    }
    void scrollDown()
    {
        screen.erase(screen.begin() + bottom);
        screen.insert(screen.begin() + top, "");
    }
    void copyScreenToBack()
    {
        if (back < rows)
            return;
        for (const std::string &line : screen)
            keep(line);
    }
};

} // namespace

// Scrolling inside and outside a region, scrolling down and copying the
// screen into the history give the rows the shifting model gives, for
// histories of every size, including none.
TEST(ScreenTest, RingMatchesTheShiftingModel)
{
    QRandomGenerator rng(4242);
    const struct {
        int rows, back;
    } shapes[] = {{25, 0}, {25, 1}, {25, 2}, {5, 5}, {5, 6}, {25, 1000}, {3, 40}, {50, 120}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.rows << " rows, history " << shape.back);
        TTermScreen s;
        s.SetRowCount(shape.rows);
        s.SetBackRowCount(shape.back);
        ShiftingModel m(shape.rows, shape.back);
        int serial = 0;
        for (int op = 0; op < 6000; ++op) {
            switch (rng.bounded(8)) {
            case 0: case 1: case 2: {
                const int row = int(rng.bounded(shape.rows));
                const std::string text = "L" + std::to_string(serial++);
                s.GotoXY(0, row);
                s.Eol();
                s.WriteStr(QByteArray::fromStdString(text));
                m.screen[size_t(row)] = text;
                break;
            }
            case 3: case 4:
                s.ScrollUp();
                m.scrollUp();
                break;
            case 5:
                s.ScrollDown();
                m.scrollDown();
                break;
            case 6:
                s.CopyScreenToBack();
                m.copyScreenToBack();
                break;
            case 7: {
                // A new region, or the whole screen again.
                int t = int(rng.bounded(shape.rows)), b = int(rng.bounded(shape.rows));
                if (rng.bounded(3) == 0 || t == b)
                    t = 0, b = shape.rows - 1;
                m.top = std::min(t, b);
                m.bottom = std::max(t, b);
                s.SetScrollRegion(m.top, m.bottom);
                break;
            }
            }
            if (op % 97 == 0 || op == 5999) {
                expectInvariants(s);
                ASSERT_EQ(s.HistoryCount(), int(m.history.size()));
                for (int r = 0; r < shape.rows; ++r)
                    ASSERT_EQ(rowText(s, r), m.screen[size_t(r)]) << "row " << r << ", op " << op;
                for (int k = 1; k <= s.HistoryCount(); ++k)
                    ASSERT_EQ(rowText(s, -k), m.history[size_t(k - 1)]) << "history " << -k;
            }
        }
    }
}

// The longest history fills and keeps its newest lines in order; the
// figures of how long this takes are in the scroll-back benchmark.
TEST(ScreenTest, FullLongestHistoryKeepsTheNewestLines)
{
    TTermScreen s;
    s.SetBackRowCount(BackRowsMax);
    s.GotoXY(0, 24);
    const int total = BackRowsMax + 30000;
    for (int i = 0; i < total; ++i)
        s.WriteStr("n" + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(s.HistoryCount(), BackRowsMax - 1);
    EXPECT_EQ(s.LinesIntoHistory(), uint64_t(total)); // every line feed scrolled
    // The bottom row is empty; row 23 holds the last line written.
    EXPECT_EQ(rowText(s, 23), "n" + std::to_string(total - 1));
    EXPECT_EQ(rowText(s, -1), "n" + std::to_string(total - 25));
    EXPECT_EQ(rowText(s, -(BackRowsMax - 1)), "n" + std::to_string(total - 25 - (BackRowsMax - 2)));
    expectInvariants(s);
}

// Whatever a host left behind, Reset gives the next session a terminal as
// fresh as a new one, with the owner's settings kept.
TEST(ScreenTest, ResetLeavesNothingOfTheLastSession)
{
    const QByteArray leftovers[] = {
        "\x1b[1;2000000001I",            // literal mode
        "\x1b[?1000h",                   // mouse reports
        "\x1b[?25l",                     // hidden cursor
        "\x1b[?7l",                      // no autowrap
        "\x1b[?1h",                      // cursor-key mode
        "\x1b[5;10r",                    // scrolling region
        "\x1b[8m\x1b[7m\x1b[4m\x1b[5m", // concealed, reverse, underline, blink
        "\x1b(0\x0e",                   // graphics set
        "\x1b)0\x1b*A\x1b+B",            // other designators
        "\x1b[4I",                       // translation off
        "\x1b" "7",                      // a saved cursor
        "\x1b[2;77I",                    // the private flag
        "\x1b[12;3",                     // half an escape sequence
    };
    TTermScreen fresh;
    fresh.SetXlatOn(true);
    fresh.SetBackRowCount(100);
    for (const QByteArray &junk : leftovers) {
        SCOPED_TRACE(junk.toStdString());
        TTermScreen s;
        int visibility = 0;
        s.OnCursorVisible = [&](TTermScreen *) { ++visibility; };
        s.SetXlatOn(true);
        s.SetBackRowCount(100);
        s.WriteStr("old text");
        s.GotoXY(0, 24);
        s.WriteStr("\n\n");
        s.SetAutoLF(true);
        s.WriteStr(junk);
        const int visibilityBefore = visibility;
        s.Reset();
        EXPECT_EQ(s.LiteralCount(), 0);
        EXPECT_FALSE(s.MouseReport());
        EXPECT_FALSE(s.CursorOff());
        EXPECT_EQ(visibility - visibilityBefore, junk == "\x1b[?25l" ? 1 : 0);
        EXPECT_TRUE(s.AutoWrap());
        EXPECT_FALSE(s.CursorKeyApp());
        EXPECT_EQ(s.ScrollTop(), fresh.ScrollTop());
        EXPECT_EQ(s.ScrollBottom(), fresh.ScrollBottom());
        EXPECT_EQ(s.CurAttr(), fresh.CurAttr());
        EXPECT_FALSE(s.ReverseOn());
        EXPECT_FALSE(s.UnderlineOn());
        EXPECT_EQ(s.OutTable(), fresh.OutTable());
        EXPECT_EQ(s.InTable(), fresh.InTable());
        EXPECT_EQ(s.CharSet(0) | s.CharSet(1) | s.CharSet(2) | s.CharSet(3), 0);
        EXPECT_EQ(s.XlatOn(), true);
        EXPECT_EQ(s.SavedRow(), -1);
        EXPECT_FALSE(s.InEscape());
        EXPECT_EQ(s.EscapeBytes().size(), 0);
        EXPECT_EQ(s.CursorRow(), 0);
        EXPECT_EQ(s.CursorCol(), 0);
        EXPECT_TRUE(s.AutoLF()); // the owner's setting
        EXPECT_EQ(rowText(s, -2), "old text"); // the history stays readable
        // The next server's banner comes out as sent.
        s.WriteStr("\x1b[1mWelcome\x1b[m q");
        EXPECT_EQ(rowText(s, 0), "Welcome q");
        EXPECT_EQ(s.GetLines(0)->Attrs[0], AttrDefault | AttrBright);
        EXPECT_EQ(s.GetLines(0)->Attrs[8], AttrDefault);
        for (int r = 1; r < s.RowCount(); ++r)
            EXPECT_EQ(rowText(s, r), "");
    }
}
