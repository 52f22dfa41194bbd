// Pixel <-> cell conversions and the mouse overlays: the selection (block
// or running lines), the link highlight and the link indicator line.

#include "terminal/emulvt.h"

#include <QPainter>

namespace trevant {

int TCustomEmulVT::PixelToRow(int y) const
{
    if (y >= LinePos[MaxRows])
        return MaxRows;
    if (y <= TopMargin || y <= 0)
        return 0;
    int i = MaxRows;
    while (i > 0 && y - TopMargin < LinePos[i])
        --i;
    return i;
}

int TCustomEmulVT::PixelToCol(int x) const
{
    if (x >= CharPos[MaxCols])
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

namespace {

void invert(QPainter &p, int left, int top, int right, int bottom)
{
    // (right, bottom) is exclusive, as the rectangles are kept.
    if (right <= left || bottom <= top)
        return;
    p.fillRect(QRect(left, top, right - left, bottom - top), Qt::white);
}

} // namespace

void TCustomEmulVT::DrawSelectRect(QPainter &p, const TPixRect &rect)
{
    TPixRect r = rect;
    auto rowBottom = [this](int y) {
        if (y < TopMargin)
            return TopMargin;
        return LinePos[std::min(PixelToRow(y) + 1, MaxRows)] + TopMargin;
    };
    const bool upwards = SelectMode == smBlock ? r.Bottom < r.Top : r.Bottom <= r.Top;
    if (upwards) {
        r = TPixRect{rect.Right, rect.Bottom, rect.Left, rect.Top};
        r.Top = rowBottom(r.Top);
        r.Bottom = rowBottom(r.Bottom);
    }

    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    if (SelectMode == smBlock) {
        invert(p, std::min(r.Left, r.Right), r.Top, std::max(r.Left, r.Right), r.Bottom);
    } else {
        const int r1 = PixelToRow(r.Top), r2 = PixelToRow(r.Bottom - 2);
        const int n = r2 - r1;
        const int xEnd = CharPos[std::min(GetCols(), MaxCells)] + LeftMargin;
        if (n == 0) {
            invert(p, std::min(r.Left, r.Right), r.Top, std::max(r.Left, r.Right), r.Bottom);
        } else if (n > 0) {
            invert(p, r.Left, r.Top, xEnd, LinePos[std::min(r1 + 1, MaxRows)] + TopMargin);
            if (n >= 2)
                invert(p, CharPos[0] + LeftMargin,
                       r.Top + (LinePos[std::min(r1 + 1, MaxRows)] - LinePos[r1]), xEnd,
                       LinePos[r2] + TopMargin);
            const int t = r2 > 2 ? LinePos[r2] + TopMargin : r.Bottom - LinePos[1];
            invert(p, CharPos[0] + LeftMargin, t, r.Right, r.Bottom);
        }
    }
    p.restore();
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
