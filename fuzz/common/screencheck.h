/*
 * Checks on the screen model: CheckScreen tests one screen's sizes, cursor, history end, escape
 * and literal buffers and scroll region against their limits, and that each line it walks is a
 * distinct object ending in a zero; CheckSameScreen compares two screens' state and rows, failing
 * with a message that names the caller's `what`. Both read only through const accessors, and
 * `whole` false limits either row walk to the visible rows.
 */
#pragma once
// The screen model's promises (termscreen.h), checked on a live screen, and
// a comparison of two screens cell by cell.

#include "fuzzinput.h"

#include "terminal/termscreen.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace trevant::fuzz {

// `whole`: also every history line (costs the history's length).
inline void CheckScreen(const TTermScreen &s, bool whole = true)
{
    FUZZ_CHECK(s.RowCount() >= 1 && s.RowCount() <= MaxRows);
    FUZZ_CHECK(s.ColCount() >= 1 && s.ColCount() <= MaxCols);
    FUZZ_CHECK(s.LineCount() == s.RowCount() + s.BackRowCount());
    if (whole) {
        std::unordered_set<const TLine *> seen;
        // Rows run from the bottom visible row up to the oldest history line,
        // RowCount()-LineCount(); 24 rows with 100 history lines give 23 down to -100.
        for (int i = s.RowCount() - 1; i >= s.RowCount() - s.LineCount(); --i) {
            const TLine *l = s.GetLines(i);
            // insert(...).second is false on a repeat, so two indices sharing one TLine fail here.
            FUZZ_CHECK_MSG(seen.insert(l).second, "row %d", i);
            // The cell past the last usable one stays zero, so each row's characters end in a
            // terminator.
            FUZZ_CHECK_MSG(l->Chars[MaxCells] == 0, "row %d", i);
        }
    } else {
        for (int i = 0; i < s.RowCount(); ++i)
            FUZZ_CHECK_MSG(s.GetLines(i)->Chars[MaxCells] == 0, "row %d", i);
    }
    FUZZ_CHECK(s.CursorRow() >= 0 && s.CursorRow() < s.RowCount());
    FUZZ_CHECK(s.CursorCol() >= 0 && s.CursorCol() <= MaxCells - 1);
    // BackEnd lies between 1-BackRowCount and 0; the min with 0 keeps the range valid without
    // history, where 0 back rows give a lower bound of min(0, 1) = 0 and BackEnd must be exactly
    // 0.
    FUZZ_CHECK(s.BackEnd() <= 0 && s.BackEnd() >= std::min(0, 1 - s.BackRowCount()));
    FUZZ_CHECK(s.EscapeBytes().size() >= 0 && s.EscapeBytes().size() <= EscMax);
    // Escape bytes may be held only while an escape is in progress.
    FUZZ_CHECK(s.InEscape() || s.EscapeBytes().size() == 0);
    FUZZ_CHECK(s.LiteralCount() >= 0 && s.LiteralCount() <= LiteralMax);
    FUZZ_CHECK(s.ScrollTop() >= 0 && s.ScrollTop() <= s.ScrollBottom() && s.ScrollBottom() < s.RowCount());
    // Rows outside the screen and the history read as its edges.
    FUZZ_CHECK(s.GetLines(s.RowCount()) == s.GetLines(s.RowCount() - 1));
    FUZZ_CHECK(s.GetLines(s.RowCount() - s.LineCount() - 7)
               == s.GetLines(s.RowCount() - s.LineCount()));
}

// Everything a byte of input can change, compared between two screens;
// the history lines only when `whole`, the dirty region only when `dirty`
// (a control clears it whenever it repaints).
inline void CheckSameScreen(const TTermScreen &a, const TTermScreen &b, const char *what,
                            bool whole = true, bool dirty = true)
{
    FUZZ_CHECK_MSG(a.RowCount() == b.RowCount() && a.ColCount() == b.ColCount(), "%s", what);
    FUZZ_CHECK_MSG(a.BackRowCount() == b.BackRowCount() && a.BackEnd() == b.BackEnd(), "%s", what);
    FUZZ_CHECK_MSG(a.LinesIntoHistory() == b.LinesIntoHistory(), "%s", what);
    FUZZ_CHECK_MSG(a.CursorRow() == b.CursorRow() && a.CursorCol() == b.CursorCol(),
                   "%s: cursor %d,%d against %d,%d", what, a.CursorRow(), a.CursorCol(), b.CursorRow(),
                   b.CursorCol());
    FUZZ_CHECK_MSG(a.SavedRow() == b.SavedRow() && a.SavedCol() == b.SavedCol(), "%s", what);
    FUZZ_CHECK_MSG(a.ScrollTop() == b.ScrollTop() && a.ScrollBottom() == b.ScrollBottom(), "%s", what);
    FUZZ_CHECK_MSG(a.CurAttr() == b.CurAttr() && a.ReverseOn() == b.ReverseOn()
                       && a.UnderlineOn() == b.UnderlineOn(),
                   "%s: attribute %04x against %04x", what, a.CurAttr(), b.CurAttr());
    FUZZ_CHECK_MSG(a.InEscape() == b.InEscape() && a.EscapeBytes() == b.EscapeBytes(), "%s",
                   what);
    FUZZ_CHECK_MSG(a.LiteralCount() == b.LiteralCount() && a.GraphicNow() == b.GraphicNow(), "%s", what);
    FUZZ_CHECK_MSG(a.XlatOn() == b.XlatOn() && a.OutTable() == b.OutTable() && a.InTable() == b.InTable(),
                   "%s", what);
    FUZZ_CHECK_MSG(a.CharSet(0) == b.CharSet(0) && a.CharSet(1) == b.CharSet(1)
                       && a.CharSet(2) == b.CharSet(2) && a.CharSet(3) == b.CharSet(3),
                   "%s", what);
    FUZZ_CHECK_MSG(a.AutoWrap() == b.AutoWrap() && a.CursorOff() == b.CursorOff()
                       && a.CursorKeyApp() == b.CursorKeyApp() && a.MouseReport() == b.MouseReport(),
                   "%s", what);
    if (dirty)
        FUZZ_CHECK_MSG(a.AllInvalid() == b.AllInvalid(), "%s", what);
    // Only a is tested for AllInvalid, since the check above has already made b agree.
    if (dirty && !a.AllInvalid()) {
        const auto &ra = a.InvRectangle(), &rb = b.InvRectangle();
        FUZZ_CHECK_MSG(ra.isEmpty() == rb.isEmpty(), "%s: dirty region", what);
        // Empty rectangles are compared only for being empty, not by their coordinates.
        if (!ra.isEmpty())
            FUZZ_CHECK_MSG(ra.left == rb.left && ra.top == rb.top && ra.right == rb.right
                               && ra.bottom == rb.bottom,
                           "%s: dirty region %d,%d-%d,%d against %d,%d-%d,%d", what, ra.top,
                           ra.left, ra.bottom, ra.right, rb.top, rb.left, rb.bottom, rb.right);
    }
    // With `whole` the walk reaches the oldest history line; otherwise it stops at row 0.
    const int oldest = whole ? a.RowCount() - a.LineCount() : 0;
    for (int i = a.RowCount() - 1; i >= oldest; --i) {
        const TLine *la = a.GetLines(i), *lb = b.GetLines(i);
        // memcmp over the whole arrays also compares cells past ColCount, so content beyond the
        // width must match too.
        FUZZ_CHECK_MSG(std::memcmp(la->Chars, lb->Chars, sizeof la->Chars) == 0,
                       "%s: text of row %d", what, i);
        FUZZ_CHECK_MSG(std::memcmp(la->Attrs, lb->Attrs, sizeof la->Attrs) == 0,
                       "%s: attributes of row %d", what, i);
    }
}

} // namespace trevant::fuzz
