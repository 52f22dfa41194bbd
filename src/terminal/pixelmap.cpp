// Pixel <-> cell conversions and the link indicator line.

#include "terminal/emulvt.h"

#include <QPainter>

namespace trevant {

// LinePos[i] is the pixel offset of row i's top edge from the grid, for i from 0 to MaxRows. The
// scan goes down from MaxRows to the last edge at or above y. For example, with TopMargin 4 and
// LinePos 0, 16, 32, 48, y = 40 gives offset 36 and row 2. Points below the grid give MaxRows.
int TCustomEmulVT::PixelToRow(int y) const
{
    // Positions count from the grid's top-left corner, which the margins
    // move when the grid is centred in the control.
    if (y - TopMargin >= LinePos[MaxRows])
        return MaxRows;
    if (y <= TopMargin || y <= 0)
        return 0;
    int i = MaxRows;
    while (i > 0 && y - TopMargin < LinePos[i])
        --i;
    return i;
}

// Works like PixelToRow with CharPos and LeftMargin. Points left of the grid give 0, and points
// right of it give MaxCols.
int TCustomEmulVT::PixelToCol(int x) const
{
    if (x - LeftMargin >= CharPos[MaxCols])
        return MaxCols;
    if (x <= LeftMargin || x <= 0)
        return 0;
    int i = MaxCols;
    while (i > 0 && x - LeftMargin < CharPos[i])
        --i;
    return i;
}

int TCustomEmulVT::SnapPixelToRow(int y) const
{
    return LinePos[PixelToRow(y)] + TopMargin;
}

int TCustomEmulVT::SnapPixelToCol(int x) const
{
    return CharPos[PixelToCol(x)] + LeftMargin;
}

// Picks the nearer cell edge. For a cell at x 80 that is 8 pixels wide, x = 85 lies 5 pixels in,
// at least half the width, so the boundary after the cell is chosen. The clamp keeps the result
// within the columns that exist.
int TCustomEmulVT::PixelToBoundary(int x) const
{
    const int col = PixelToCol(x);
    const int boundary = x - CellX(col) >= DrawCharWidth(col) / 2 ? col + 1 : col;
    return std::clamp(boundary, 0, std::min(GetCols(), MaxCols));
}

// Clamping to the last window row keeps a point below the grid on a real row before TopLine is
// added.
int TCustomEmulVT::PixelToScreenRow(int y) const
{
    return std::min(PixelToRow(y), GetRows() - 1) + TopLine;
}

void TCustomEmulVT::DrawIndicatorLine(QPainter &p, const TPixRect &rect)
{
    const int x1 = std::min(rect.Left, rect.Right), x2 = std::max(rect.Left, rect.Right);
    p.fillRect(QRect(x1, rect.Bottom, x2 - x1 + 1, 1), QColor(128, 128, 0));
}

void TCustomEmulVT::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
}

} // namespace trevant
