#include "terminal/selection.h"

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

// True when a cell is drawn on its own although its byte is 0x80 or above:
// a line-drawing cell of the graphics set.
bool isGraphicCell(const TLine &line, int col)
{
    const unsigned char b = line.Chars[col];
    return (line.Attrs[col] & AttrGraphic) && b >= 0xB0 && b <= 0xDF;
}

// The first column of the character that holds `col`, pairing GBK bytes from
// column 0 as the painter does.
int characterStart(const TLine &line, int col)
{
    int c = 0;
    while (c < col) {
        const int width = line.Chars[c] >= 0x80 && !isGraphicCell(line, c) ? 2 : 1;
        if (c + width > col)
            return c;
        c += width;
    }
    return col;
}

int characterWidth(const TLine &line, int col)
{
    return line.Chars[col] >= 0x80 && !isGraphicCell(line, col) ? 2 : 1;
}

enum class CharClass { Space, Gbk, Word, Other };

CharClass classOf(const TLine &line, int col)
{
    const unsigned char b = line.Chars[col];
    if (b == ' ' || b == 0)
        return CharClass::Space;
    if (characterWidth(line, col) == 2)
        return CharClass::Gbk;
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
        || std::strchr("-_.~/:@%&?=+#", b))
        return CharClass::Word;
    return CharClass::Other;
}

} // namespace

bool TSelection::isEmpty() const
{
    if (!Active)
        return true;
    if (Mode == smBlock)
        return AnchorCol == HeadCol;
    return AnchorRow == HeadRow && AnchorCol == HeadCol;
}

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

TColSpan TSelection::Span(const TTermScreen &screen, int row) const
{
    TColSpan span = RawSpan(row, std::min(screen.ColCount, MaxCols));
    if (span.isEmpty())
        return span;
    const TLine &line = *screen.GetLines(row);
    span.First = characterStart(line, span.First);
    const int last = characterStart(line, span.End - 1);
    span.End = std::min(last + characterWidth(line, last), MaxCells);
    return span;
}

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
            text += "\r\n";
        text += part;
        started = true;
    }
    if (trim) {
        while (text.endsWith("\r\n"))
            text.chop(2);
    }
    return text;
}

TSelection WordAt(const TTermScreen &screen, int row, int col)
{
    const int cols = std::min(screen.ColCount, MaxCols);
    TSelection word;
    if (col < 0 || col >= cols)
        return word;
    const TLine &line = *screen.GetLines(row);
    const int at = characterStart(line, col);
    const CharClass cls = classOf(line, at);
    if (cls == CharClass::Space)
        return word;
    int first = at, end = at + characterWidth(line, at);
    if (cls != CharClass::Other) {
        while (first > 0) {
            const int prev = characterStart(line, first - 1);
            if (classOf(line, prev) != cls)
                break;
            first = prev;
        }
        while (end < cols && classOf(line, end) == cls)
            end += characterWidth(line, end);
    }
    word.Active = true;
    word.AnchorRow = word.HeadRow = row;
    word.AnchorCol = first;
    word.HeadCol = std::min(end, MaxCells);
    return word;
}

} // namespace trevant
