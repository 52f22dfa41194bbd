// Hand-drawn glyphs, so that boxes and block pictures join seamlessly from
// cell to cell whatever the font: the code page 437 line-drawing and block
// cells (0xB0..0xDF), and the GBK block, shade and triangle characters that
// BBS pictures are drawn with, each filling its two cells exactly.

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

// The named points of a cell; offsets (double lines one step either side
// of the centre) are scaled by the line thickness.
struct CellPoints {
    int v[6];
    int thick;
    QPoint at(const Pt &p) const { return QPoint(v[p.xr] + p.dx * thick, v[p.yr] + p.dy * thick); }
};

// An axis-parallel line from a to b, b itself left out, `thick` pixels wide
// across its centre. Thicker lines also reach further along, so that the
// strokes of a corner meet; the caller clips to the cell.
void lineExcludingEnd(QPainter &p, QPoint a, QPoint b, int thick, const QColor &c)
{
    const int before = thick / 2, after = thick - thick / 2 - 1;
    if (a.y() == b.y()) {
        if (b.x() == a.x())
            return;
        const int lo = b.x() > a.x() ? a.x() : b.x() + 1;
        const int hi = b.x() > a.x() ? b.x() - 1 : a.x();
        p.fillRect(QRect(QPoint(lo - before, a.y() - before), QPoint(hi + after, a.y() + after)), c);
    } else if (a.x() == b.x()) {
        const int lo = b.y() > a.y() ? a.y() : b.y() + 1;
        const int hi = b.y() > a.y() ? b.y() - 1 : a.y();
        p.fillRect(QRect(QPoint(a.x() - before, lo - before), QPoint(a.x() + after, hi + after)), c);
    }
}

// GBK block-art characters. A block covers a fraction of the two cells
// from one side, in eighths; a triangle fills the half on the named corner's
// side of a diagonal; the shade is a pixel pattern; the square stands in
// the middle, three quarters of the height high.
enum class Block : uint8_t { Lower, Left, Upper, Right, Triangle, Shade, Square };
enum Corner : uint8_t { LowerRight, LowerLeft, UpperLeft, UpperRight };

struct BlockGlyph {
    char16_t ch;
    Block kind;
    uint8_t amount; // eighths, or the corner of a triangle
};

constexpr BlockGlyph BlockGlyphs[] = {
    {u'\u2581', Block::Lower, 1}, {u'\u2582', Block::Lower, 2}, {u'\u2583', Block::Lower, 3},
    {u'\u2584', Block::Lower, 4}, {u'\u2585', Block::Lower, 5}, {u'\u2586', Block::Lower, 6},
    {u'\u2587', Block::Lower, 7}, {u'\u2588', Block::Lower, 8}, // ▁ .. █
    {u'\u2589', Block::Left, 7},  {u'\u258A', Block::Left, 6},  {u'\u258B', Block::Left, 5},
    {u'\u258C', Block::Left, 4},  {u'\u258D', Block::Left, 3},  {u'\u258E', Block::Left, 2},
    {u'\u258F', Block::Left, 1}, // ▉ .. ▏
    {u'\u2580', Block::Upper, 4}, {u'\u2594', Block::Upper, 1}, // ▀ ▔
    {u'\u2590', Block::Right, 4}, {u'\u2595', Block::Right, 1}, // ▐ ▕
    {u'\u2593', Block::Shade, 0},                                // ▓
    {u'\u25E2', Block::Triangle, LowerRight}, {u'\u25E3', Block::Triangle, LowerLeft},
    {u'\u25E4', Block::Triangle, UpperLeft},  {u'\u25E5', Block::Triangle, UpperRight}, // ◢◣◤◥
    {u'\u25A0', Block::Square, 0},                               // ■
};

// A fraction of a length in eighths, rounded, so that complementary blocks
// (▄ over ▀) meet without a gap or an overlap.
int eighths(int length, int n)
{
    return (length * n + 4) / 8;
}

} // namespace

bool TCustomEmulVT::PaintBlockChar(QPainter &p, const QRect &rect, char16_t ch, const QColor &fg)
{
    const BlockGlyph *g = nullptr;
    for (const BlockGlyph &candidate : BlockGlyphs) {
        if (candidate.ch == ch) {
            g = &candidate;
            break;
        }
    }
    if (!g)
        return false;
    const int l = rect.left(), t = rect.top(), w = rect.width(), h = rect.height();
    switch (g->kind) {
    case Block::Lower:
        p.fillRect(QRect(l, t + h - eighths(h, g->amount), w, eighths(h, g->amount)), fg);
        break;
    case Block::Upper:
        p.fillRect(QRect(l, t, w, eighths(h, g->amount)), fg);
        break;
    case Block::Left:
        p.fillRect(QRect(l, t, eighths(w, g->amount), h), fg);
        break;
    case Block::Right:
        p.fillRect(QRect(l + w - eighths(w, g->amount), t, eighths(w, g->amount), h), fg);
        break;
    case Block::Shade: {
        // The dark shade of the line-drawing cells, in dots as large as the
        // cells are scaled, so that the pattern keeps its look.
        const int dot = std::max(1, h / 16);
        for (int y = 0; y * dot < h; ++y)
            for (int x = y % 3; x * dot < w; x += 3)
                p.fillRect(QRect(l + x * dot, t + y * dot, 2 * dot, dot).intersected(rect), fg);
        break;
    }
    case Block::Triangle: {
        // Corners on the cell's outer edges; the fill rule keeps the pixels
        // whose centres lie inside, so ◢ and ◤ side by side tile exactly.
        const QPoint tl(l, t), tr(l + w, t), bl(l, t + h), br(l + w, t + h);
        static constexpr int order[4][3] = {{3, 1, 2}, {2, 0, 3}, {0, 1, 2}, {1, 3, 0}};
        const QPoint corners[4] = {tl, tr, bl, br};
        const int *o = order[g->amount];
        const QPoint tri[3] = {corners[o[0]], corners[o[1]], corners[o[2]]};
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(fg);
        p.drawPolygon(tri, 3);
        p.restore();
        break;
    }
    case Block::Square: {
        const int side = std::min(w, eighths(h, 6));
        p.fillRect(QRect(l + (w - side) / 2, t + (h - side) / 2, side, side), fg);
        break;
    }
    }
    return true;
}

void TCustomEmulVT::PaintGraphicChar(QPainter &p, const QRect &rect, unsigned char ch)
{
    // QRect's right() and bottom() are inclusive; the drawings use the
    // exclusive edges.
    const int l = rect.left(), r = rect.left() + rect.width();
    const int t = rect.top(), b = rect.top() + rect.height();
    // Lines thicken with the cell: one pixel per 16 pixels of height.
    const int thick = std::max(1, rect.height() / 16);
    const CellPoints cp{{l, r, (l + r) / 2, t, b, (t + b) / 2}, thick};

    if (ch >= 0xB0 && ch <= 0xB2) {
        // Dots of `thick` pixels, the pattern of each row shifted by its
        // number, so that the rows above and below continue it.
        const int period = ch == 0xB1 ? 2 : 3;
        for (int y = t; y < b; y += thick) {
            for (int x = l + (y / thick % period) * thick; x < r; x += period * thick) {
                p.fillRect(QRect(x, y, thick, thick).intersected(rect), GraphFg);
                if (ch == 0xB2 && x + thick < r)
                    p.fillRect(QRect(x + thick, y, thick, thick).intersected(rect), GraphFg);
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
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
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
            lineExcludingEnd(p, cp.at(s.p[i]), cp.at(s.p[i + 1]), thick, GraphFg);
    }
    p.restore();
}

} // namespace trevant
