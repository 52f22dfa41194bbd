// The screen as text for screen readers: rows decoded as they are painted,
// trailing spaces dropped, the cursor as the caret, each character tied to
// its cell.

#include "screenhelpers.h"
#include "terminal/screentext.h"

using namespace trevant;
using namespace trevant::test;

TEST(ScreenTextTest, RowsCaretAndCells)
{
    const struct {
        const char *name;
        QByteArray input; // written from the top left of a 3-row screen
        QString text;
        int caret;
    } cases[] = {
        {"plain rows", "one\r\ntwo", "one\ntwo\n", 7},
        {"GBK pairs and ASCII", "\xD6\xD0\xCE\xC4 ok", QString::fromUtf8("中文 ok\n\n"), 5},
        {"cursor past trailing spaces keeps them", "ab   ", "ab   \n\n", 5},
        {"cursor before trailing spaces drops them", "ab   \x1b[1;2H", "ab\n\n", 1},
        {"cursor on a trail byte", "\xD6\xD0\xCE\xC4\x1b[1;4H", QString::fromUtf8("中文\n\n"), 1},
        {"control bytes as their symbols", "\x01\x0c", QString::fromUtf8("☺♀\n\n"), 2},
        {"cursor on the last row", "\x1b[3;3Hx", "\n\n  x", 5},
        {"line-drawing cells", "\x1b(0lqk\x1b(B", QString::fromUtf8("┌─┐\n\n"), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTermScreen s;
        s.SetRowCount(3);
        s.SetXlatOn(true);
        feed(s, c.input);
        const TScreenText t = ScreenText(s, 0, 3, true);
        EXPECT_EQ(t.Text, c.text);
        EXPECT_EQ(t.Caret, c.caret);
        EXPECT_EQ(t.Cells.size(), t.Text.size());
    }

    // Each character knows its cell; a newline stands after its row's text.
    TTermScreen s;
    s.SetRowCount(2);
    feed(s, "a\xD6\xD0z\r\n");
    const TScreenText t = ScreenText(s, 0, 2, true);
    const QList<TTextCell> cells{{0, 0, 1}, {1, 0, 2}, {3, 0, 1}, {4, 0, 0}};
    EXPECT_EQ(t.Cells, cells);
}

TEST(ScreenTextTest, HistoryInViewHidesTheCaret)
{
    TTermScreen s;
    s.SetRowCount(3);
    s.SetBackRowCount(10);
    feed(s, "h1\r\nh2\r\nh3\r\nlive");
    // The top row in view is history row -1; the cursor's row is below it.
    const TScreenText t = ScreenText(s, -1, 2, true);
    EXPECT_EQ(t.Text, "h1\nh2");
    EXPECT_EQ(t.Caret, -1);
}

// Readers are told only what changed between two texts.
TEST(ScreenTextTest, DiffTextFindsTheChangedMiddle)
{
    const struct {
        const char *before, *after;
        TTextChange change;
    } cases[] = {
        {"> \n", "> go\n", {2, "", "go"}},
        {"abc", "abc", {3, "", ""}},
        {"menu one\nend", "menu two\nend", {5, "one", "two"}},
        {"aaa", "aa", {2, "a", ""}},
        {"", "new", {0, "", "new"}},
        {"old", "", {0, "old", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(DiffText(QString::fromUtf8(c.before), QString::fromUtf8(c.after)), c.change);
    }
}
