#pragma once
// Small helpers for screen-model tests: feeding bytes, reading rows, and
// checking the model's invariants.

#include "terminal/termscreen.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <set>
#include <string>

namespace trevant::test {

inline void feed(TTermScreen &s, const QByteArray &bytes)
{
    s.WriteStr(bytes);
}

// The first `cols` cells of a screen row, trailing spaces removed.
inline std::string rowText(const TTermScreen &s, int row, int cols = -1)
{
    if (cols < 0)
        cols = s.ColCount();
    std::string t(s.GetLines(row)->text(), size_t(cols));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

inline void expectInvariants(const TTermScreen &s)
{
    ASSERT_EQ(s.LineCount(), s.RowCount() + s.BackRowCount());
    std::set<const TLine *> seen;
    // Every element of the ring, from the bottom screen row up.
    for (int i = s.RowCount() - 1; i >= s.RowCount() - s.LineCount(); --i) {
        const TLine *l = s.GetLines(i);
        ASSERT_TRUE(seen.insert(l).second) << "a line object stands at two rows";
        ASSERT_EQ(l->Chars[MaxCells], 0);
    }
    ASSERT_GE(s.CursorRow(), 0);
    ASSERT_LT(s.CursorRow(), s.RowCount());
    ASSERT_GE(s.CursorCol(), 0);
    ASSERT_LE(s.CursorCol(), MaxCells - 1);
    ASSERT_LE(s.BackEnd(), 0);
    ASSERT_GE(s.BackEnd(), std::min(0, 1 - s.BackRowCount()));
    ASSERT_LE(s.EscapeBytes().size(), EscMax);
    ASSERT_GE(s.ScrollTop(), 0);
    ASSERT_LE(s.ScrollTop(), s.ScrollBottom());
    ASSERT_LT(s.ScrollBottom(), s.RowCount());
}

} // namespace trevant::test
