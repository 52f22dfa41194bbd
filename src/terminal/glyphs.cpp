// Hand-drawn code page 437 line-drawing and block glyphs (0xB0..0xDF), so
// that boxes join seamlessly from cell to cell whatever the font.

#include "terminal/emulvt.h"

#include <QPainter>

namespace trevant {

namespace {

// Coordinates of a drawing, relative to the cell's named points.
enum Ref : uint8_t { L, R, XM, T, B, YM };

struct Pt {
    Ref xr;
    int8_t dx;
    Ref yr;
    int8_t dy;
};

// A polyline of up to three points, or a filled box.
struct Stroke {
    uint8_t n; // points; 0 ends the list; 9 marks a box (points 0 and 1)
    Pt p[3];
};

constexpr uint8_t Box = 9;

struct Glyph {
    unsigned char ch;
    Stroke s[4];
};

#define P(xr, dx, yr, dy) Pt{xr, dx, yr, dy}

// Lines exclude their final point, so an end at L-1 or T-1 reaches the
// cell's own edge; double lines lie one pixel either side of the centre.
constexpr Glyph Glyphs[] = {
    {0xB3, {{2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xB4, {{2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}, {2, {P(XM, 0, YM, 0), P(L, -1, YM, 0)}}}},
    {0xB5, {{2, {P(L, 0, YM, 1), P(XM, 0, YM, 1)}}, {2, {P(L, 0, YM, -1), P(XM, 0, YM, -1)}},
            {2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xB6, {{2, {P(XM, 1, T, 0), P(XM, 1, B, 0)}}, {2, {P(XM, -1, T, 0), P(XM, -1, B, 0)}},
            {2, {P(XM, -1, YM, 0), P(L, -1, YM, 0)}}}},
    {0xB7, {{3, {P(L, 0, YM, 0), P(XM, 1, YM, 0), P(XM, 1, B, 0)}},
            {2, {P(XM, -1, YM, 0), P(XM, -1, B, 0)}}}},
    {0xB8, {{3, {P(L, 0, YM, -1), P(XM, 0, YM, -1), P(XM, 0, B, 0)}},
            {2, {P(L, 0, YM, 1), P(XM, 0, YM, 1)}}}},
    {0xB9, {{2, {P(XM, 1, T, 0), P(XM, 1, B, 0)}},
            {3, {P(XM, -1, T, 0), P(XM, -1, YM, -1), P(L, -1, YM, -1)}},
            {3, {P(L, 0, YM, 1), P(XM, -1, YM, 1), P(XM, -1, B, 0)}}}},
    {0xBA, {{2, {P(XM, 1, T, 0), P(XM, 1, B, 0)}}, {2, {P(XM, -1, T, 0), P(XM, -1, B, 0)}}}},
    {0xBB, {{3, {P(L, 0, YM, -1), P(XM, 1, YM, -1), P(XM, 1, B, 0)}},
            {3, {P(L, 0, YM, 1), P(XM, -1, YM, 1), P(XM, -1, B, 0)}}}},
    {0xBC, {{3, {P(XM, -1, T, 0), P(XM, -1, YM, -1), P(L, -1, YM, -1)}},
            {3, {P(XM, 1, T, 0), P(XM, 1, YM, 1), P(L, -1, YM, 1)}}}},
    {0xBD, {{3, {P(XM, 1, T, 0), P(XM, 1, YM, 0), P(L, -1, YM, 0)}},
            {2, {P(XM, -1, T, 0), P(XM, -1, YM, 0)}}}},
    {0xBE, {{3, {P(XM, 0, T, 0), P(XM, 0, YM, 1), P(L, -1, YM, 1)}},
            {2, {P(L, 0, YM, -1), P(XM, 0, YM, -1)}}}},
    {0xBF, {{3, {P(L, 0, YM, 0), P(XM, 0, YM, 0), P(XM, 0, B, 0)}}}},
    {0xC0, {{3, {P(XM, 0, T, 0), P(XM, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC1, {{2, {P(XM, 0, T, 0), P(XM, 0, YM, 0)}}, {2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC2, {{2, {P(XM, 0, B, 0), P(XM, 0, YM, 0)}}, {2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC3, {{2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}, {2, {P(XM, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC4, {{2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC5, {{2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}, {2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xC6, {{2, {P(XM, 0, YM, 1), P(R, 0, YM, 1)}}, {2, {P(XM, 0, YM, -1), P(R, 0, YM, -1)}},
            {2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xC7, {{2, {P(XM, 1, T, 0), P(XM, 1, B, 0)}}, {2, {P(XM, -1, T, 0), P(XM, -1, B, 0)}},
            {2, {P(XM, 1, YM, 0), P(R, 0, YM, 0)}}}},
    {0xC8, {{3, {P(XM, -1, T, 0), P(XM, -1, YM, 1), P(R, 0, YM, 1)}},
            {3, {P(XM, 1, T, 0), P(XM, 1, YM, -1), P(R, 0, YM, -1)}}}},
    {0xC9, {{3, {P(R, 0, YM, -1), P(XM, -1, YM, -1), P(XM, -1, B, 0)}},
            {3, {P(R, 0, YM, 1), P(XM, 1, YM, 1), P(XM, 1, B, 0)}}}},
    {0xCA, {{3, {P(L, 0, YM, -1), P(XM, -1, YM, -1), P(XM, -1, T, 0)}},
            {3, {P(XM, 1, T, 0), P(XM, 1, YM, -1), P(R, 0, YM, -1)}},
            {2, {P(L, 0, YM, 1), P(R, 0, YM, 1)}}}},
    {0xCB, {{3, {P(L, 0, YM, 1), P(XM, -1, YM, 1), P(XM, -1, B, 0)}},
            {3, {P(XM, 1, B, 0), P(XM, 1, YM, 1), P(R, 0, YM, 1)}},
            {2, {P(L, 0, YM, -1), P(R, 0, YM, -1)}}}},
    {0xCC, {{2, {P(XM, -1, T, 0), P(XM, -1, B, 0)}},
            {3, {P(XM, 1, T, 0), P(XM, 1, YM, -1), P(R, 0, YM, -1)}},
            {3, {P(R, 0, YM, 1), P(XM, 1, YM, 1), P(XM, 1, B, 0)}}}},
    {0xCD, {{2, {P(L, 0, YM, 1), P(R, 0, YM, 1)}}, {2, {P(L, 0, YM, -1), P(R, 0, YM, -1)}}}},
    {0xCE, {{3, {P(L, 0, YM, -1), P(XM, -1, YM, -1), P(XM, -1, T, 0)}},
            {3, {P(L, 0, YM, 1), P(XM, -1, YM, 1), P(XM, -1, B, 0)}},
            {3, {P(XM, 1, T, 0), P(XM, 1, YM, -1), P(R, 0, YM, -1)}},
            {3, {P(XM, 1, B, 0), P(XM, 1, YM, 1), P(R, 0, YM, 1)}}}},
    {0xCF, {{2, {P(L, 0, YM, 1), P(R, 0, YM, 1)}}, {2, {P(L, 0, YM, -1), P(R, 0, YM, -1)}},
            {2, {P(XM, 0, YM, -1), P(XM, 0, T, 0)}}}},
    {0xD0, {{2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}, {2, {P(XM, -1, YM, 0), P(XM, -1, T, 0)}},
            {2, {P(XM, 1, YM, 0), P(XM, 1, T, 0)}}}},
    {0xD1, {{2, {P(L, 0, YM, 1), P(R, 0, YM, 1)}}, {2, {P(L, 0, YM, -1), P(R, 0, YM, -1)}},
            {2, {P(XM, 0, YM, 1), P(XM, 0, B, 0)}}}},
    {0xD2, {{2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}, {2, {P(XM, -1, YM, 0), P(XM, -1, B, 0)}},
            {2, {P(XM, 1, YM, 0), P(XM, 1, B, 0)}}}},
    {0xD3, {{3, {P(XM, -1, T, 0), P(XM, -1, YM, 0), P(R, 0, YM, 0)}},
            {2, {P(XM, 1, T, 0), P(XM, 1, YM, 0)}}}},
    {0xD4, {{3, {P(XM, 0, T, 0), P(XM, 0, YM, 1), P(R, 0, YM, 1)}},
            {2, {P(XM, 0, YM, -1), P(R, 0, YM, -1)}}}},
    {0xD5, {{3, {P(R, 0, YM, -1), P(XM, 0, YM, -1), P(XM, 0, B, 0)}},
            {2, {P(R, 0, YM, 1), P(XM, 0, YM, 1)}}}},
    {0xD6, {{3, {P(R, 0, YM, 0), P(XM, -1, YM, 0), P(XM, -1, B, 0)}},
            {2, {P(XM, 1, YM, 0), P(XM, 1, B, 0)}}}},
    {0xD7, {{2, {P(XM, 1, T, 0), P(XM, 1, B, 0)}}, {2, {P(XM, -1, T, 0), P(XM, -1, B, 0)}},
            {2, {P(L, 0, YM, 0), P(R, 0, YM, 0)}}}},
    {0xD8, {{2, {P(L, 0, YM, 1), P(R, 0, YM, 1)}}, {2, {P(L, 0, YM, -1), P(R, 0, YM, -1)}},
            {2, {P(XM, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xD9, {{3, {P(L, 0, YM, 0), P(XM, 0, YM, 0), P(XM, 0, T, -1)}}}},
    {0xDA, {{3, {P(R, 0, YM, 0), P(XM, 0, YM, 0), P(XM, 0, B, 0)}}}},
    {0xDB, {{Box, {P(L, 0, T, 0), P(R, 0, B, 0)}}}},
    {0xDC, {{Box, {P(L, 0, YM, 0), P(R, 0, B, 0)}}}},
    {0xDD, {{Box, {P(L, 0, T, 0), P(XM, 0, B, 0)}}}},
    {0xDE, {{Box, {P(XM, 0, T, 0), P(R, 0, B, 0)}}}},
    {0xDF, {{Box, {P(L, 0, T, 0), P(R, 0, YM, 0)}}}},
};

#undef P

struct CellPoints {
    int v[6];
    QPoint at(const Pt &p) const { return QPoint(v[p.xr] + p.dx, v[p.yr] + p.dy); }
};

// An axis-parallel line from a to b, b itself left out.
void lineExcludingEnd(QPainter &p, QPoint a, QPoint b, const QColor &c)
{
    if (a.y() == b.y()) {
        if (b.x() > a.x())
            p.fillRect(QRect(a.x(), a.y(), b.x() - a.x(), 1), c);
        else if (b.x() < a.x())
            p.fillRect(QRect(b.x() + 1, a.y(), a.x() - b.x(), 1), c);
    } else if (a.x() == b.x()) {
        if (b.y() > a.y())
            p.fillRect(QRect(a.x(), a.y(), 1, b.y() - a.y()), c);
        else
            p.fillRect(QRect(a.x(), b.y() + 1, 1, a.y() - b.y()), c);
    }
}

} // namespace

void TCustomEmulVT::PaintGraphicChar(QPainter &p, const QRect &rect, unsigned char ch)
{
    // QRect's right() and bottom() are inclusive; the drawings use the
    // exclusive edges.
    const int l = rect.left(), r = rect.left() + rect.width();
    const int t = rect.top(), b = rect.top() + rect.height();
    const CellPoints cp{{l, r, (l + r) / 2, t, b, (t + b) / 2}};

    if (ch >= 0xB0 && ch <= 0xB2) {
        const int period = ch == 0xB1 ? 2 : 3;
        for (int y = t; y < b; ++y) {
            for (int x = l + (y % period); x < r; x += period) {
                p.fillRect(QRect(x, y, 1, 1), GraphFg);
                if (ch == 0xB2 && x + 1 < r)
                    p.fillRect(QRect(x + 1, y, 1, 1), GraphFg);
            }
        }
        return;
    }

    const Glyph *g = nullptr;
    for (const Glyph &candidate : Glyphs) {
        if (candidate.ch == ch) {
            g = &candidate;
            break;
        }
    }
    if (!g)
        return;
    for (const Stroke &s : g->s) {
        if (s.n == 0)
            break;
        if (s.n == Box) {
            const QPoint a = cp.at(s.p[0]), z = cp.at(s.p[1]);
            const QRect box(a, QPoint(z.x() - 1, z.y() - 1));
            p.fillRect(box, GraphBg);
            // The outline in the pen colour, as a rectangle drawn with a pen.
            p.fillRect(QRect(box.left(), box.top(), box.width(), 1), GraphFg);
            p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), GraphFg);
            p.fillRect(QRect(box.left(), box.top(), 1, box.height()), GraphFg);
            p.fillRect(QRect(box.right(), box.top(), 1, box.height()), GraphFg);
            continue;
        }
        for (int i = 0; i + 1 < s.n; ++i)
            lineExcludingEnd(p, cp.at(s.p[i]), cp.at(s.p[i + 1]), GraphFg);
    }
}

} // namespace trevant
