/*
 * Turns rows of terminal bytes into the characters the painter shows, and into a plain text of the
 * rows in view for screen readers. DecodeRow walks a row from column 0 and pairs each byte of 0x80
 * or above with the next byte as one GBK character over two cells. Graphics-set bytes 0xB0..0xDF
 * may instead become line-drawing cells. ScreenText joins the decoded, trimmed rows with newlines
 * and records one TTextCell for each character, so a text offset maps back to its cell, and it
 * places the caret at the cursor. DiffText reports the changed middle part between two such texts.
 */
#include "terminal/screentext.h"

#include "terminal/gbk.h"

#include <algorithm>

namespace trevant {

namespace {

constexpr char16_t ControlGlyphs[0x20] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code page 437 bytes 0xB0..0xDF: shades, box drawing and blocks.
constexpr char16_t LineDrawingGlyphs[0x30] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
};

} // namespace

char16_t SingleByteGlyph(unsigned char b)
{
    // Byte 0 maps to entry 0, which is 0: a NUL cell shows nothing.
    if (b < 0x20)
        return ControlGlyphs[b];
    if (b == 0x7F)
        return 0x2302;
    // A byte of 0x80 or above reaching this point has no partner, so it shows the replacement
    // character.
    return b < 0x80 ? char16_t(b) : char16_t(0xFFFD);
}

int DecodeRow(const TLine &line, int cols, bool graphicDraw, TCellChar *out)
{
    cols = std::clamp(cols, 0, MaxCols);
    int n = 0;
    for (int c = 0; c < cols;) {
        const unsigned char b = line.Chars[c];
        // The graphics test comes first, so a line-drawing byte is not taken as a GBK lead and
        // does not swallow its neighbour.
        if (graphicDraw && (line.Attrs[c] & AttrGraphic) && b >= 0xB0 && b <= 0xDF) {
            out[n++] = {c, 1, true, LineDrawingGlyphs[b - 0xB0]};
            c += 1;
        } else if (b >= 0x80) {
            // The trail byte may be at column cols, the hidden cell right of the margin, so a pair
            // starting in the last column still decodes.
            out[n++] = {c, 2, false, gbk::decodePair(b, line.Chars[c + 1]).unicode()};
            c += 2;
        } else {
            out[n++] = {c, 1, false, SingleByteGlyph(b)};
            c += 1;
        }
    }
    return n;
}

// The common end is counted only within what remains after the common start, so the two never
// overlap. For example, "abcd" to "abXd" gives head 2 and tail 1, which is {2, "c", "X"}. "aa" to
// "aaa" gives head 2 and tail 0, which is {2, "", "a"}.
TTextChange DiffText(const QString &before, const QString &after)
{
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {int(head), before.mid(head, before.size() - head - tail),
            after.mid(head, after.size() - head - tail)};
}

TScreenText ScreenText(const TTermScreen &screen, int topLine, int rows, bool graphicDraw)
{
    TScreenText result;
    TCellChar chars[MaxCells];
    int previousEnd = 0; // the column after the previous row's text
    for (int w = 0; w < rows && w + topLine < screen.RowCount(); ++w) {
        const int row = w + topLine;
        if (w > 0) {
            // The newline stands just after the text of its row.
            result.Cells.append({previousEnd, w - 1, 0});
            result.Text += QLatin1Char('\n');
        }
        const int n = DecodeRow(*screen.GetLines(row), screen.ColCount(), graphicDraw, chars);
        const bool cursorRow = row == screen.CursorRow();
        // The row ends at its last non-blank character, or at the cursor.
        int end = n;
        // Blank cells before the cursor stay. If the cursor is in column 5 of a row holding "ab",
        // the cell at column 4 stops the trim, so end is 5 and the caret lands after three spaces.
        while (end > 0 && (chars[end - 1].Ch == u' ' || chars[end - 1].Ch == 0)
               && !(cursorRow && chars[end - 1].Col < screen.CursorCol()))
            --end;
        const int rowStart = int(result.Text.size());
        for (int i = 0; i < end; ++i) {
            // The caret goes before the first character reaching past the cursor column, so a
            // cursor on the second cell of a GBK pair lands before that pair.
            if (cursorRow && result.Caret < 0 && chars[i].Col + chars[i].Width > screen.CursorCol())
                result.Caret = int(result.Text.size());
            result.Text += QChar(chars[i].Ch ? chars[i].Ch : u' ');
            result.Cells.append({chars[i].Col, w, chars[i].Width});
        }
        if (cursorRow && result.Caret < 0)
            result.Caret = rowStart + end;
        // The next row's newline cell is placed at this column. For an empty row it is 0.
        previousEnd = end > 0 ? chars[end - 1].Col + chars[end - 1].Width : 0;
    }
    return result;
}

} // namespace trevant
