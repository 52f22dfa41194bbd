/*
 * Works out which cells a selection covers on each row, copies them as bytes, and finds the word
 * under a point. A selection is an anchor point and a head point, taken either as running text or
 * as a rectangular block. RawSpan gives one row's columns from the points alone. Span widens them
 * so that no character is cut, using the same decoding the painter uses. SelectedBytes copies the
 * rows through Span, and WordAt builds a one-row selection from neighbouring characters of the
 * same class.
 */
#include "terminal/selection.h"

#include "terminal/screentext.h"

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

// The characters of a row as they are painted (line-drawing cells single).
struct RowChars {
    TCellChar chars[MaxCells];
    int count;
    // Decoded with graphicDraw on, so line-drawing cells count as single characters here, as they
    // do on screen.
    RowChars(const TLine &line, int cols) : count(DecodeRow(line, cols, true, chars)) {}
    // The index of the character that holds a column (the last one when
    // the column lies beyond them).
    int at(int col) const
    {
        // For characters at columns 0 (width 1), 1 (width 2) and 3, column 2 gives index 1, the
        // pair that covers it.
        int i = 0;
        while (i + 1 < count && chars[i].Col + chars[i].Width <= col)
            ++i;
        return i;
    }
};

enum class CharClass { Space, Gbk, Word, Other };

// A GBK pair is a class of its own, so a run of Chinese text selects as one word. The punctuation
// set keeps paths, addresses and URLs whole.
CharClass classOf(const TCellChar &c)
{
    if (c.Ch == u' ' || c.Ch == 0)
        return CharClass::Space;
    if (c.Width == 2)
        return CharClass::Gbk;
    if (c.Ch < 0x80 && ((c.Ch >= '0' && c.Ch <= '9') || (c.Ch >= 'A' && c.Ch <= 'Z')
                        || (c.Ch >= 'a' && c.Ch <= 'z') || std::strchr("-_.~/:@%&?=+#", char(c.Ch))))
        return CharClass::Word;
    return CharClass::Other;
}

} // namespace

// A block with equal columns is empty whatever its rows are.
bool TSelection::isEmpty() const
{
    if (!Active)
        return true;
    if (Mode == smBlock)
        return AnchorCol == HeadCol;
    return AnchorRow == HeadRow && AnchorCol == HeadCol;
}

// End is exclusive. A block covers the same columns on every row it spans. For running text, an
// anchor at (5, 10) and a head at (3, 4) give row 3 from column 4 to the end, row 4 whole, and row
// 5 from column 0 to 10.
TColSpan TSelection::RawSpan(int row, int cols) const
{
    if (isEmpty() || row < FirstRow() || row > LastRow())
        return {};
    TColSpan span;
    if (Mode == smBlock) {
        span = {std::min(AnchorCol, HeadCol), std::max(AnchorCol, HeadCol)};
    } else {
        // Running text from the earlier point to the later one.
        const bool anchorFirst =
            AnchorRow < HeadRow || (AnchorRow == HeadRow && AnchorCol <= HeadCol);
        const int startRow = anchorFirst ? AnchorRow : HeadRow;
        const int startCol = anchorFirst ? AnchorCol : HeadCol;
        const int endRow = anchorFirst ? HeadRow : AnchorRow;
        const int endCol = anchorFirst ? HeadCol : AnchorCol;
        span.First = row == startRow ? startCol : 0;
        span.End = row == endRow ? endCol : cols;
    }
    span.First = std::clamp(span.First, 0, cols);
    span.End = std::clamp(span.End, 0, cols);
    return span;
}

// For example, if a span starts at column 3 and a pair covers columns 2 and 3, First becomes 2.
// End grows to the end of the character holding column End-1, capped at MaxCells because a pair's
// trail may be the hidden cell.
TColSpan TSelection::Span(const TTermScreen &screen, int row) const
{
    const int cols = std::min(screen.ColCount(), MaxCols);
    TColSpan span = RawSpan(row, cols);
    if (span.isEmpty())
        return span;
    const RowChars rowChars(*screen.GetLines(row), cols);
    const TCellChar &first = rowChars.chars[rowChars.at(span.First)];
    const TCellChar &last = rowChars.chars[rowChars.at(span.End - 1)];
    span.First = std::min(span.First, first.Col);
    span.End = std::min(std::max(span.End, last.Col + last.Width), MaxCells);
    return span;
}
// The raw bytes are copied, so GBK stays encoded. With trim, trailing spaces, leading empty rows
// and trailing newlines are dropped and rows join with "\n". Without trim, every row is kept,
// including empty ones, and rows join with "\r\n".
QByteArray SelectedBytes(const TTermScreen &screen, const TSelection &sel, bool trim)
{
    QByteArray text;
    if (sel.isEmpty())
        return text;
    bool started = false;
    for (int row = sel.FirstRow(); row <= sel.LastRow(); ++row) {
        const TColSpan span = sel.Span(screen, row);
        QByteArray part;
        if (!span.isEmpty())
            part = QByteArray(screen.GetLines(row)->text() + span.First, span.End - span.First);
        if (trim) {
            while (part.endsWith(' '))
                part.chop(1);
            if (!started && part.isEmpty())
                continue;
        }
        if (started)
            text += trim ? "\n" : "\r\n";
        text += part;
        started = true;
    }
    if (trim) {
        while (text.endsWith('\n'))
            text.chop(1);
    }
    return text;
}

// The result is inactive for a column outside the row or on a space. A character of class Other
// selects only itself. HeadCol is one past the last cell of the word.
TSelection WordAt(const TTermScreen &screen, int row, int col)
{
    const int cols = std::min(screen.ColCount(), MaxCols);
    TSelection word;
    if (col < 0 || col >= cols)
        return word;
    const RowChars line(*screen.GetLines(row), cols);
    const int at = line.at(col);
    const CharClass cls = classOf(line.chars[at]);
    if (cls == CharClass::Space)
        return word;
    int first = at, last = at;
    if (cls != CharClass::Other) {
        while (first > 0 && classOf(line.chars[first - 1]) == cls)
            --first;
        while (last + 1 < line.count && classOf(line.chars[last + 1]) == cls)
            ++last;
    }
    word.Active = true;
    word.AnchorRow = word.HeadRow = row;
    word.AnchorCol = line.chars[first].Col;
    word.HeadCol = std::min(line.chars[last].Col + line.chars[last].Width, MaxCells);
    return word;
}
} // namespace trevant
