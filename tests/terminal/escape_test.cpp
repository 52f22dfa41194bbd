// The escape-sequence interpreter: cursor movement, erasing, editing,
// regions, modes, colours and character sets, as tables of input bytes and
// the screen they must leave; then the recorded BBS walk.

#include "screenhelpers.h"

#include <functional>

#include <QDir>
#include <QFile>

using namespace trevant;
using namespace trevant::test;

namespace {

// A 25 x 80 screen whose rows 0..24 read "r0", "r1", ... with the cursor
// at a given place.
void numberRows(TTermScreen &s)
{
    for (int r = 0; r < s.RowCount(); ++r) {
        s.GotoXY(0, r);
        feed(s, "r" + QByteArray::number(r));
    }
}

} // namespace

TEST(EscapeTest, CursorMovement)
{
    struct Case {
        const char *input;
        int startRow, startCol;
        int row, col;
    } cases[] = {
        {"\x1b[10;20H", 0, 0, 9, 19},
        {"\x1b[99;99H", 0, 0, 24, 79},
        {"\x1b[H", 5, 5, 0, 0},
        {"\x1b[;5H", 5, 5, 0, 4},
        {"\x1b[7H", 5, 5, 6, 0},
        {"\x1b[ 3 ; 4 f", 0, 0, 2, 3},
        {"\x1b[5G", 0, 0, 0, 4},
        {"\x1b[999G", 0, 0, 0, 79},
        {"\x1b[5d", 0, 7, 4, 7},
        {"\x1b[99d", 0, 7, 24, 7},
        {"\x1b[A", 5, 5, 4, 5},
        {"\x1b[0A", 5, 5, 4, 5},
        {"\x1b[9A", 5, 5, 0, 5},
        {"\x1b[3B", 5, 5, 8, 5},
        {"\x1b[99e", 5, 5, 24, 5},
        {"\x1b[3C", 5, 5, 5, 8},
        {"\x1b[10a", 5, 75, 6, 5},   // wraps to the next row
        {"\x1b[3D", 5, 5, 5, 2},
        {"\x1b[9D", 5, 5, 5, 0},
        {"\x1b[2E", 5, 5, 7, 0},
        {"\x1b[2F", 5, 5, 3, 0},
        {"\x1b[4294967297G", 5, 5, 5, 0}, // the number wraps to 1
        {"\x1b[3000000000A", 5, 5, 0, 5}, // wraps negative: as far as possible
        {"\x1b[3000000000C", 5, 5, 6, 79},
        {"\x1b[3000000000D", 5, 5, 5, 0},
        {"\x1b" "7\x1b[20;20H\x1b" "8", 3, 4, 3, 4},
        {"\x1b[s\x1b[20;20H\x1b[u", 3, 4, 3, 4},
        {"\x1b" "8", 3, 4, 0, 0}, // nothing saved
        {"\x1b[6n", 3, 4, 3, 4},  // no reply, no move
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray(c.input).toPercentEncoding().constData());
        TTermScreen s;
        s.GotoXY(c.startCol, c.startRow);
        feed(s, c.input);
        EXPECT_EQ(s.CursorRow(), c.row);
        EXPECT_EQ(s.CursorCol(), c.col);
        EXPECT_EQ(rowText(s, c.row), "") << "a sequence left bytes on the screen";
    }

    TTermScreen s;
    feed(s, "\x1b[?7l"); // no autowrap
    s.GotoXY(75, 5);
    feed(s, "\x1b[10C");
    EXPECT_EQ(s.CursorCol(), 79);
    EXPECT_EQ(s.CursorRow(), 5);
}

TEST(EscapeTest, EraseAndEdit)
{
    struct Case {
        const char *name;
        QByteArray input;
        int row;
        std::string text;
    } cases[] = {
        {"EL from the cursor", "abcdef\x1b[1;3H\x1b[K", 0, "ab"},
        {"EL ignores its parameter", "abcdef\x1b[1;3H\x1b[2K", 0, "ab"},
        {"ICH", "abcdef\x1b[1;3H\x1b[2@", 0, "ab  cdef"},
        {"ICH past the margin erases", "abcdef\x1b[1;3H\x1b[90@", 0, "ab"},
        {"DCH", "abcdef\x1b[1;2H\x1b[2P", 0, "adef"},
        {"ECH", "abcdef\x1b[1;2H\x1b[3X", 0, "a   ef"},
        {"ECH cut at the margin", QByteArray(80, 'x') + "\x1b[1;79H\x1b[5X", 0, std::string(78, 'x')},
        {"ED 1", "\x1b[3;5H\x1b[1J", 2, ""},
        {"ED 1 keeps rows below", "\x1b[3;5H\x1b[1J", 3, "r3"},
        {"ED 0", "\x1b[3;2H\x1b[J", 2, "r"},
        {"ED 0 clears below", "\x1b[3;2H\x1b[J", 20, ""},
        {"ED 2", "\x1b[2J", 7, ""},
        {"IL", "\x1b[3;1H\x1b[2L", 4, "r2"},
        {"IL clears", "\x1b[3;1H\x1b[2L", 3, ""},
        {"IL drops the bottom", "\x1b[3;1H\x1b[2L", 24, "r22"},
        {"DL", "\x1b[3;1H\x1b[2M", 2, "r4"},
        {"DL clears at the bottom", "\x1b[3;1H\x1b[2M", 23, ""},
        {"DL within a region", "\x1b[3;10r\x1b[3;1H\x1b[M", 9, ""},
        {"DL within a region keeps below", "\x1b[3;10r\x1b[3;1H\x1b[M", 10, "r10"},
        {"SU scrolls the region", "\x1b[S", 0, "r1"},
        {"ESC M at the top scrolls down", "\x1b[H\x1bM", 1, "r0"},
        {"ESC D at the bottom scrolls up", "\x1b[25;1H\x1b" "D", 0, "r1"},
        {"ESC E is ignored", "\x1b[25;1H\x1b" "E", 0, "r0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTermScreen s;
        numberRows(s);
        s.GotoXY(0, 0);
        if (c.input.startsWith("abc") || c.input.startsWith("xxx"))
            s.ClearScreen();
        feed(s, c.input);
        EXPECT_EQ(rowText(s, c.row), c.text);
        expectInvariants(s);
    }
}

TEST(EscapeTest, DeleteCellsAtTheMargin)
{
    TTermScreen s;
    s.SetCurAttr(0x40);
    feed(s, QByteArray(80, 'x'));
    feed(s, "\x1b[1;78H\x1b[3P");
    EXPECT_EQ(rowText(s, 0), std::string(77, 'x'));
    EXPECT_EQ(s.GetLines(0)->Attrs[77], 7); // filled with attribute 7, not CurAttr
    EXPECT_EQ(s.GetLines(0)->Attrs[76], 0x40);
    EXPECT_EQ(s.CursorCol(), 77);
}

TEST(EscapeTest, ScrollingRegion)
{
    TTermScreen s;
    s.SetBackRowCount(5);
    numberRows(s);
    feed(s, "\x1b[5;10r\x1b[10;1H\n");
    EXPECT_EQ(s.ScrollTop(), 4);
    EXPECT_EQ(s.ScrollBottom(), 9);
    EXPECT_EQ(rowText(s, 3), "r3");
    EXPECT_EQ(rowText(s, 4), "r5");
    EXPECT_EQ(rowText(s, 8), "r9");
    EXPECT_EQ(rowText(s, 9), "");
    EXPECT_EQ(rowText(s, 10), "r10");
    EXPECT_EQ(rowText(s, -1), "r4");
    EXPECT_EQ(s.CursorRow(), 9);

    struct Case {
        const char *input;
        int top, bottom;
    } cases[] = {
        {"\x1b[5;10r", 4, 9},  {"\x1b[10;5r", 0, 24}, {"\x1b[r", 0, 24},
        {"\x1b[0;10r", 0, 24}, {"\x1b[5r", 0, 24},    {"\x1b[5;26r", 0, 24},
        {"\x1b[1;25r", 0, 24}, {"\x1b[2;25r", 1, 24}, {"\x1b[5;5r", 0, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        TTermScreen t;
        feed(t, "\x1b[3;7r");
        feed(t, c.input);
        EXPECT_EQ(t.ScrollTop(), c.top);
        EXPECT_EQ(t.ScrollBottom(), c.bottom);
    }
}

TEST(EscapeTest, Colours)
{
    struct Case {
        const char *input;
        bool defaultHighlight;
        uint16_t attr;
    } cases[] = {
        {"\x1b[1;33;44m", false, 0x4B},
        {"\x1b[1;33;44m\x1b[0m", true, 7},
        {"\x1b[1;33;44m\x1b[m", true, 15},
        {"\x1b[1;33;44m\x1b[m", false, 7},
        {"\x1b[1;33;44m\x1b[22m", false, 0x43},
        {"\x1b[5;31m", false, 0x81},
        {"\x1b[5;31m\x1b[27m", true, 15},
        {"\x1b[1;32m\x1b[8m", false, 0},
        {"\x1b[45;37m", false, 0x57},
        {"\x1b[;;1;;31m", false, 0x09},
        {"\x1b[?1;31m", false, 0x09}, // "?" stepped over
        {"\x1b[24;25;39;49m", false, 7},
        {"\x1b[1;33;44m\x1b[2J", false, 0x4B}, // ED 2 keeps the colour
        {"\x1b[1;33;44m\x1b[J", true, 15},     // ED 0 resets it
        {"\x1b[1;3m", false, 0x0F},            // shares its start with the next
        {"\x1b[1;33m", false, 0x0B},
        {"\x1b[1;333m", false, 0x0F},
        {"\x1b[0;1;4;5;7;30;47;22m", false, 0xF0}, // longer than the kept effects
        {"\x1b[4294967327m", false, 0x01},          // 2^32 + 31 wraps to 31
    };
    // A sequence means the same however it arrives: alone in a block (its
    // numbers read), byte by byte (through the collector), and inside a
    // longer block, the first time and again after the screen has seen it
    // and the others (the effect kept by its bytes). The NUL bytes after it
    // do nothing.
    const QByteArray padding(16, '\0');
    QByteArray all;
    for (const Case &c : cases)
        all += c.input + padding;
    const struct {
        const char *name;
        std::function<void(TTermScreen &, const QByteArray &)> write;
    } ways[] = {
        {"one block", [](TTermScreen &s, const QByteArray &in) { s.WriteStr(in); }},
        {"byte by byte",
         [](TTermScreen &s, const QByteArray &in) {
             for (char b : in)
                 s.WriteChar(static_cast<unsigned char>(b));
         }},
        {"in a longer block", [&](TTermScreen &s, const QByteArray &in) { s.WriteStr(in + padding); }},
        {"seen before",
         [&](TTermScreen &s, const QByteArray &in) {
             s.WriteStr(all);
             s.Reset();
             s.WriteStr(in + padding);
         }},
    };
    for (const auto &way : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << way.name << ": "
                                            << QByteArray(c.input).toPercentEncoding().constData());
            TTermScreen s;
            s.SetDefaultHighlight(c.defaultHighlight);
            way.write(s, c.input);
            EXPECT_EQ(s.CurAttr(), c.attr);
        }
    }
}

TEST(EscapeTest, ReverseAndUnderlineComeBackAfterAColour)
{
    TTermScreen s;
    feed(s, "\x1b[7m\x1b[31mA\x1b[4;32mB\x1b[0mC");
    const TLine *l = s.GetLines(0);
    EXPECT_EQ(l->Attrs[0], 0x1000 | 0x01);
    EXPECT_EQ(l->Attrs[1], 0x8000 | 0x1000 | 0x02);
    EXPECT_EQ(l->Attrs[2], 7);
}

TEST(EscapeTest, Modes)
{
    TTermScreen s;
    int events = 0;
    s.OnCursorVisible = [&](TTermScreen *) { ++events; };
    feed(s, "\x1b[?25l");
    EXPECT_TRUE(s.CursorOff());
    feed(s, "\x1b[?25h");
    EXPECT_FALSE(s.CursorOff());
    EXPECT_EQ(events, 2);
    feed(s, "\x1b[?7l");
    EXPECT_FALSE(s.AutoWrap());
    feed(s, "\x1b[7h"); // without "?": ignored
    EXPECT_FALSE(s.AutoWrap());
    feed(s, "\x1b[?7h\x1b[?1h\x1b[?1000h");
    EXPECT_TRUE(s.AutoWrap());
    EXPECT_TRUE(s.CursorKeyApp());
    EXPECT_TRUE(s.MouseReport());
    feed(s, "\x1b[?1000l\x1b[?4h");
    EXPECT_FALSE(s.MouseReport());
}

TEST(EscapeTest, UnknownSequences)
{
    struct Case {
        QByteArray input;
        std::string row0;
    } cases[] = {
        {"\x1b" "c", "c"},
        {"\x1b" "Px", "Px"},
        {"\x1b(A", ""},
        {"\x1b)0\x1b*B\x1b+A", ""},
        {"\x1b]0;title\x07", ""},
        {"\x1b[5T\x1b[>\x1b[g", ""},
        {"\x1b[>5c", "5c"}, // ">" is a final byte of its own
        {"\x1b H", ""},     // ESC space F family
        {"\x1b#8", "#8"},   // "#" ends the sequence and is shown
        {"\x1b\x07", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toPercentEncoding().constData());
        TTermScreen s;
        feed(s, c.input);
        EXPECT_EQ(rowText(s, 0), c.row0);
    }
}

TEST(EscapeTest, CharacterSets)
{
    {
        // Without translation the letter stays, marked as a graphic cell.
        TTermScreen s;
        feed(s, "\x1b(0q\x1b(Bq");
        EXPECT_EQ(s.GetLines(0)->Chars[0], 'q');
        EXPECT_EQ(s.GetLines(0)->Attrs[0], 7 | 0x0200);
        EXPECT_EQ(s.GetLines(0)->Attrs[1], 7);
        EXPECT_EQ(s.CharSet(0), 'B');
    }
    {
        // With translation (Xlat off) the box code is stored.
        TTermScreen s;
        s.SetXlatOn(true);
        feed(s, "\x1b(0lqkxmj\x1b(Bq");
        const QByteArray expected("\xDA\xC4\xBF\xB3\xC0\xD9q");
        EXPECT_EQ(QByteArray(s.GetLines(0)->text(), 7), expected);
        EXPECT_EQ(s.GetLines(0)->Attrs[0], 7 | 0x0200);
        EXPECT_EQ(s.GetLines(0)->Attrs[6], 7);
    }
    {
        // SO/SI switch the tables; private commands switch the translation.
        TTermScreen s;
        feed(s, "\x1b[0I\x0eq\x0fq\x1b[4I\x0eq");
        EXPECT_EQ(QByteArray(s.GetLines(0)->text(), 3), QByteArray("\xC4qq"));
    }
}

TEST(EscapeTest, LiteralMode)
{
    TTermScreen s;
    // Of the next 4 bytes those arriving while the count is odd are stored.
    feed(s, QByteArray("\x1b[1;4I") + "\x1b\x0a" + "AB" + "C");
    EXPECT_EQ(QByteArray(s.GetLines(0)->text(), 3), QByteArray("\x0a" "BC"));
    EXPECT_EQ(s.LiteralCount(), 0);

    TTermScreen t;
    feed(t, "\x1b[1IxY");
    EXPECT_EQ(rowText(t, 0), "xY");
    TTermScreen u;
    feed(u, "\x1b[1;IxY");
    EXPECT_EQ(rowText(u, 0), "xY");
    // A zero byte taken literally ends the row's C string early.
    TTermScreen v;
    feed(v, QByteArray("\x1b[1;1I\0", 7));
    EXPECT_EQ(std::strlen(v.GetLines(0)->text()), 0u);

    // A host cannot switch interpretation off for good: the count is capped
    // at one screenful, and a wrapped (negative) count takes nothing.
    for (const char *seq : {"\x1b[1;2000000001I", "\x1b[1;99999999999I"}) {
        SCOPED_TRACE(seq);
        TTermScreen w;
        feed(w, seq);
        EXPECT_GE(w.LiteralCount(), 0);
        EXPECT_LE(w.LiteralCount(), LiteralMax);
        feed(w, QByteArray(LiteralMax, '\x01') + "\x1b[H\x1b[2Jok");
        EXPECT_EQ(rowText(w, 0), "ok");
    }
}

TEST(EscapeTest, ClearWithCopyBack)
{
    TTermScreen s;
    s.SetBackRowCount(30);
    s.SetOptions(vtoCopyBackOnClear);
    numberRows(s);
    feed(s, "\x1b[2J");
    EXPECT_EQ(rowText(s, -25), "r0");
    EXPECT_EQ(rowText(s, -1), "r24");
    EXPECT_EQ(rowText(s, 0), "");
    EXPECT_EQ(s.CursorRow(), 0);
    EXPECT_EQ(s.CursorCol(), 0);
    expectInvariants(s);
}

// The recorded walk through a real BBS, fed byte by byte: the screens a
// user sees at a few steps.
TEST(EscapeTest, RecordedBbsWalk)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    const QStringList steps = dir.entryList({"*.raw"}, QDir::Files, QDir::Name);
    ASSERT_EQ(steps.size(), 41);
    TTermScreen s;
    s.SetRowCount(24);
    auto rowContains = [&](int row, const char *gbkText) {
        return QByteArray(s.GetLines(row)->text(), s.ColCount()).contains(gbkText);
    };
    for (const QString &step : steps) {
        QFile f(dir.filePath(step));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        feed(s, f.readAll());
        expectInvariants(s);
        if (step.startsWith("04-")) {
            // The main menu: "主选单" in the top row, in reverse-free colour.
            EXPECT_TRUE(rowContains(0, "\xD6\xF7\xD1\xA1\xB5\xA5"));
        }
        if (step.startsWith("09-")) {
            // The reader's status line at the bottom: "下面还有".
            EXPECT_TRUE(rowContains(23, "\xCF\xC2\xC3\xE6\xBB\xB9\xD3\xD0"));
        }
    }
    EXPECT_FALSE(s.InEscape());
}
