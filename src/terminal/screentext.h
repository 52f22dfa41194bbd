#pragma once
// A row of cells as characters, the way the painter shows it, and the text
// of the rows in view for screen readers.
//
// Invariants: the bytes of a row are paired from column 0 (a byte of 0x80
// or above is the lead of a two-cell character, its trail may be the hidden
// cell right of the margin), so a trail byte is never read as a lead; every
// character of a screen text maps to the cell it was decoded from.

#include "terminal/termscreen.h"

#include <QList>
#include <QString>

namespace trevant {

// One character of a row: a single byte, a GBK pair over two cells, or a
// line-drawing cell that the painter draws by hand.
struct TCellChar {
    int Col;
    int Width;     // cells: 1 or 2
    bool Graphic;  // a hand-drawn line-drawing cell (0xB0..0xDF)
    char16_t Ch;   // what the cell shows; 0 for nothing (a NUL byte)
};

// Decodes columns 0..cols-1 of a line into `out` (room for MaxCells
// characters); returns the number of characters. With `graphicDraw`, cells
// written in the graphics set with a byte 0xB0..0xDF are line-drawing cells
// (their Ch is the box-drawing character they show).
int DecodeRow(const TLine &line, int cols, bool graphicDraw, TCellChar *out);

// What a byte below 0x80 shows: printable ASCII as itself, control bytes as
// the code page 437 symbols of a DOS-era screen.
char16_t SingleByteGlyph(unsigned char b);

// Where a character of a screen text stands: its first column, its window
// row and its width in cells (0 for a newline, which stands just after the
// text of its row).
struct TTextCell {
    int Col, Row, Width;
    bool operator==(const TTextCell &) const = default;
};

struct TScreenText {
    QString Text;
    int Caret = -1;          // offset of the cursor in Text; -1 when out of view
    QList<TTextCell> Cells;  // one for each character of Text
};

// What turned one text into another: at Position, Removed gave way to
// Inserted (the text between their common start and common end).
struct TTextChange {
    int Position = 0;
    QString Removed, Inserted;
    bool operator==(const TTextChange &) const = default;
};
TTextChange DiffText(const QString &before, const QString &after);

// The rows in view (screen rows topLine .. topLine+rows-1), each decoded as
// it is painted and without its trailing spaces (the cursor's row keeps the
// spaces up to the cursor), joined by newlines; the cursor as the caret.
TScreenText ScreenText(const TTermScreen &screen, int topLine, int rows, bool graphicDraw);

} // namespace trevant
