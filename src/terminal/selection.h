#pragma once
// A text selection on the screen and the text it yields. The same spans
// decide which cells are painted inverted and which bytes are copied, so
// what is highlighted is exactly what is taken.
//
// Rows are screen rows (negative rows lie in the history); columns are cell
// boundaries 0..ColCount, boundary c lying between columns c-1 and c. The
// anchor is where the button went down, the head where the pointer is now.
//
// Invariants: a span never splits a GBK character that is whole on the
// screen (pairs are counted from column 0, as the painter counts them);
// every span lies within columns 0..MaxCells.

#include "terminal/termscreen.h"

#include <QByteArray>

namespace trevant {

enum TSelectMode { smBlock, smLine };

// The columns [First, End) of one row; empty when End <= First.
struct TColSpan {
    int First = 0, End = 0;
    bool isEmpty() const { return End <= First; }
    bool contains(int col) const { return col >= First && col < End; }
    bool operator==(const TColSpan &) const = default;
};

struct TSelection {
    TSelectMode Mode = smBlock;
    bool Active = false;
    int AnchorRow = 0, AnchorCol = 0;
    int HeadRow = 0, HeadCol = 0;

    // Nothing is selected: none made, or a drag that covers no cell.
    bool isEmpty() const;
    int FirstRow() const { return std::min(AnchorRow, HeadRow); }
    int LastRow() const { return std::max(AnchorRow, HeadRow); }
    // The columns selected on a row of `cols` columns, before the GBK pairs
    // at its edges are made whole.
    TColSpan RawSpan(int row, int cols) const;
    // The columns selected on a screen row, widened so that no GBK
    // character is cut in half.
    TColSpan Span(const TTermScreen &screen, int row) const;
    bool operator==(const TSelection &) const = default;
};

// The selected bytes, row by row. With `trim` (the text for the clipboard)
// the rows are joined with LF, as text is on this desktop, each loses its
// trailing spaces and the blank rows before the first text are dropped;
// without it the cells come unchanged, joined with CR LF as the host ends
// its lines.
QByteArray SelectedBytes(const TTermScreen &screen, const TSelection &sel, bool trim);

// The word around a cell, as a selection of one row: a run of GBK
// characters, a run of letters, digits and the characters of addresses
// (- _ . ~ / : @ % & ? = + #), or a single other character. Empty on a
// space.
TSelection WordAt(const TTermScreen &screen, int row, int col);

} // namespace trevant
