// Selections on the screen model: the columns each row takes in block and
// running-line mode, whole GBK characters at the edges, and the text.

#include "screenhelpers.h"
#include "terminal/selection.h"

using namespace trevant;
using namespace trevant::test;

namespace {

// Builds an active selection from anchor to head. The head may lie above or left of the anchor,
// and Span must order the two itself.
TSelection drag(TSelectMode mode, int r1, int c1, int r2, int c2)
{
    TSelection s;
    s.Mode = mode;
    s.Active = true;
    s.AnchorRow = r1, s.AnchorCol = c1, s.HeadRow = r2, s.HeadCol = c2;
    return s;
}

} // namespace

// A default screen has 80 columns and spans are half-open, so a block from (1,2) to (3,6) takes
// columns 2 to 5 of rows 1 to 3. An empty TColSpan stands for a row outside the selection or a
// zero width, and columns past 80 are held to 80.
TEST(SelectionTest, SpansOfEachRow)
{
    TTermScreen screen;
    const struct {
        const char *name;
        TSelection sel;
        int row;
        TColSpan span;
    } cases[] = {
        {"block, down and right", drag(smBlock, 1, 2, 3, 6), 2, {2, 6}},
        {"block, up and left", drag(smBlock, 3, 6, 1, 2), 1, {2, 6}},
        {"block, row outside", drag(smBlock, 1, 2, 3, 6), 4, {}},
        {"block, no width", drag(smBlock, 1, 4, 3, 4), 2, {}},
        {"lines, first row to the end", drag(smLine, 2, 10, 5, 4), 2, {10, 80}},
        {"lines, whole middle rows", drag(smLine, 2, 10, 5, 4), 4, {0, 80}},
        {"lines, last row to the end point", drag(smLine, 2, 10, 5, 4), 5, {0, 4}},
        {"lines, dragged backwards", drag(smLine, 5, 4, 2, 10), 2, {10, 80}},
        {"lines, one row leftwards", drag(smLine, 3, 9, 3, 2), 3, {2, 9}},
        {"lines, a point", drag(smLine, 3, 9, 3, 9), 3, {}},
        {"history rows", drag(smBlock, -3, 0, -2, 5), -3, {0, 5}},
        {"held to the columns", drag(smBlock, 0, 70, 0, 200), 0, {70, 80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sel.Span(screen, c.row), c.span);
    }
    EXPECT_TRUE(TSelection{}.isEmpty());
}

TEST(SelectionTest, EdgesTakeWholeGbkCharacters)
{
    TTermScreen screen;
    // "a中文b" at columns 0..5; an ASCII run after it; a lone lead byte at the
    // last column pairs with the hidden cell beside it, as it is painted.
    feed(screen, "a\xD6\xD0\xCE\xC4" "b");
    // GotoXY takes the column first, so this is column 79 of row 1.
    screen.GotoXY(79, 1);
    feed(screen, "\xB0");
    // On row 0, 'a' is at column 0, the pairs at 1-2 and 3-4, and 'b' at 5. A start on a trail
    // byte moves left, so 2 becomes 1. An end just after a lead byte moves right, so 4 becomes 5.
    // The lead byte at column 79 makes the end 81.
    const struct {
        const char *name;
        TSelection sel;
        int row;
        TColSpan span;
    } cases[] = {
        {"starts on a trail byte", drag(smBlock, 0, 2, 0, 6), 0, {1, 6}},
        {"ends on a lead byte", drag(smBlock, 0, 0, 0, 4), 0, {0, 5}},
        {"both", drag(smBlock, 0, 2, 0, 4), 0, {1, 5}},
        {"whole pairs stay", drag(smBlock, 0, 1, 0, 5), 0, {1, 5}},
        {"lead byte in the last column", drag(smBlock, 1, 78, 1, 80), 1, {78, 81}},
        {"running text from a trail byte", drag(smLine, 0, 2, 1, 3), 0, {1, 80}},
        {"running text, dragged back to a trail byte", drag(smLine, 1, 3, 0, 4), 0, {3, 80}},
        {"running text to a lead byte in the last column", drag(smLine, 0, 5, 1, 80), 1, {0, 81}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sel.Span(screen, c.row), c.span);
    }
    // The block from column 2 to 4 widens to 1 to 5, so both pairs come out whole.
    EXPECT_EQ(SelectedBytes(screen, drag(smBlock, 0, 2, 0, 4), false), "\xD6\xD0\xCE\xC4");
}

TEST(SelectionTest, ClipboardTextTrimsBlankEdges)
{
    TTermScreen screen;
    // Row 0 is empty, row 1 holds "  first   ", row 2 is empty, row 3 holds "third  ", and rows 4
    // and 5 are empty.
    feed(screen, "\r\n  first   \r\n\r\nthird  \r\n\r\n");
    const TSelection rows = drag(smBlock, 0, 0, 5, 10);
    // Trimming drops blank rows at both ends and the trailing spaces of each row, joining rows
    // with \n. Untrimmed, each row is its full ten columns, joined with \r\n.
    EXPECT_EQ(SelectedBytes(screen, rows, true), "  first\n\nthird");
    EXPECT_EQ(SelectedBytes(screen, rows, false),
              "          \r\n  first   \r\n          \r\nthird     \r\n          \r\n          ");
    // A selection of only blank rows trims to nothing.
    EXPECT_EQ(SelectedBytes(screen, drag(smBlock, 4, 0, 5, 10), true), "");
    // Running text from row 1, column 4 gives "rst", then the empty row 2, then row 3 up to column
    // 3, "thi".
    EXPECT_EQ(SelectedBytes(screen, drag(smLine, 1, 4, 3, 3), true), "rst\n\nthi");
}
