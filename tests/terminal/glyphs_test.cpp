// Hand-drawn line-drawing glyphs, the caret, blinking and the pixel
// mapping with its selection drawing.

#include "termhelpers.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <functional>

using namespace trevant;
using namespace trevant::test;

namespace {

const QRgb Fg = qRgb(200, 200, 200);

QImage drawCells(TEmulVT &t, const QByteArray &bytes, uint16_t attr)
{
    t.Clear();
    TTermScreen *s = t.GetScreen();
    s->SetCurAttr(attr);
    for (char c : bytes)
        s->WriteLiteralChar(static_cast<unsigned char>(c));
    return render(t);
}

bool lit(const QImage &img, int x, int y)
{
    return (img.pixel(x, y) & 0xFFFFFF) == (Fg & 0xFFFFFF);
}

} // namespace

TEST(GlyphsTest, LinesAndBlocks)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    const QRect cell = cellRect(0, 0); // left 3, top 2, 8 x 16
    const int l = cell.left(), top = cell.top();

    QImage img = drawCells(t, "\xC4", 0x207);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(lit(img, l + x, top + y), y == 8) << x << "," << y;

    img = drawCells(t, "\xBA", 0x207);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(lit(img, l + x, top + y), x == 3 || x == 5) << x << "," << y;

    img = drawCells(t, "\xDF", 0x207);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(lit(img, l + x, top + y), y < 8) << x << "," << y;

    // Corners reach their cell's edges: ┌ then ┘ in the next cell.
    img = drawCells(t, "\xDA\xD9", 0x207);
    EXPECT_TRUE(lit(img, l + 7, top + 8));  // ┌ runs right to the edge
    EXPECT_TRUE(lit(img, l + 4, top + 15)); // and down to the bottom
    EXPECT_TRUE(lit(img, l + 8, top + 8));  // ┘ starts at its left edge
    EXPECT_TRUE(lit(img, l + 12, top + 0)); // and reaches the top
    EXPECT_FALSE(lit(img, l + 12, top + 9));

    // Without the graphic mark the byte pairs with the next cell as text.
    img = drawCells(t, "\xC4", 0x007);
    int rowLit = 0;
    for (int x = 0; x < 8; ++x)
        rowLit += lit(img, l + x, top + 8);
    EXPECT_LT(rowLit, 8);
}

TEST(GlyphsTest, ShadeContinuesAcrossCells)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    const QImage img = drawCells(t, "\xB1\xB1", 0x207);
    const QRect two = cellRect(0, 0, 2);
    for (int y = two.top(); y <= two.bottom(); ++y)
        for (int x = two.left(); x <= two.right(); ++x)
            EXPECT_EQ(lit(img, x, y), (x - two.left() - y % 2) % 2 == 0) << x << "," << y;
}

TEST(GlyphsTest, ReverseBlockHasOutlineAndFill)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    const QImage img = drawCells(t, "\xDB", 0x1207);
    const QRect c = cellRect(0, 0);
    EXPECT_EQ(img.pixel(c.topLeft()) & 0xFFFFFF, 0u);                  // black pen
    EXPECT_EQ(img.pixel(c.center()) & 0xFFFFFF, qRgb(192, 192, 192) & 0xFFFFFF); // silver brush
}

// GBK block characters fill their two cells exactly: every pixel inside
// their shape in the text colour, none outside, so pictures have no seams.
TEST(GlyphsTest, GbkBlockArtFillsItsCells)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    const struct {
        const char *name;
        QByteArray gbk;
        std::function<bool(int x, int y)> inside; // over a 16 x 16 pair
    } shapes[] = {
        {"full block", "\xA8\x80", [](int, int) { return true; }},
        {"lower half", "\xA8\x7B", [](int, int y) { return y >= 8; }},
        {"lower eighth", "\xA8\x78", [](int, int y) { return y >= 14; }},
        {"lower seven eighths", "\xA8\x7E", [](int, int y) { return y >= 2; }},
        {"left half", "\xA8\x84", [](int x, int) { return x < 8; }},
        {"left seven eighths", "\xA8\x81", [](int x, int) { return x < 14; }},
        {"left eighth", "\xA8\x87", [](int x, int) { return x < 2; }},
        {"upper eighth", "\xA8\x89", [](int, int y) { return y < 2; }},
        {"right eighth", "\xA8\x8A", [](int x, int) { return x >= 14; }},
        {"square", "\xA1\xF6", [](int x, int y) { return x >= 2 && x < 14 && y >= 2 && y < 14; }},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QImage img = drawCells(t, shape.gbk, 0x07);
        const QRect pair = cellRect(0, 0, 2);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                wrong += lit(img, pair.left() + x, pair.top() + y) != shape.inside(x, y);
        EXPECT_EQ(wrong, 0);
    }

    // Opposite triangles tile the pair: each pixel is in exactly one.
    for (const auto &[a, b] : {std::pair{"\xA8\x8D", "\xA8\x8F"}, std::pair{"\xA8\x8E", "\xA8\x90"}}) {
        const QImage one = drawCells(t, a, 0x07), other = drawCells(t, b, 0x07);
        const QRect pair = cellRect(0, 0, 2);
        int both = 0, neither = 0;
        for (int y = pair.top(); y <= pair.bottom(); ++y)
            for (int x = pair.left(); x <= pair.right(); ++x) {
                both += lit(one, x, y) && lit(other, x, y);
                neither += !lit(one, x, y) && !lit(other, x, y);
            }
        EXPECT_EQ(both, 0) << a;
        EXPECT_EQ(neither, 0) << a;
    }
    // ◢ holds the lower right corner.
    const QImage lowerRight = drawCells(t, "\xA8\x8D", 0x07);
    EXPECT_TRUE(lit(lowerRight, cellRect(0, 1).right(), cellRect(0, 1).bottom()));
    EXPECT_FALSE(lit(lowerRight, cellRect(0, 0).left(), cellRect(0, 0).top()));

    // Without hand drawing the font draws them.
    t.GraphicDraw = false;
    const QImage font = drawCells(t, "\xA8\x80", 0x07);
    EXPECT_LT(countColor(font, cellRect(0, 0, 2), Fg), 16 * 16);
}

TEST(CaretTest, GeometryAndVisibility)
{
    QWidget win;
    auto *t = new TEmulVT(&win);
    useMainWindowGeometry(*t);
    win.resize(t->size());
    t->SetCaretType(ctBeam);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    win.activateWindow();
    t->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(t->hasFocus());

    t->Clear();
    t->WriteStr("\x1b[3;5H");
    t->UpdateScreen();
    EXPECT_TRUE(t->CaretShown);
    // 2 pixels wide, the nominal line height tall, 2 pixels below the top
    // of the cursor cell for a 12-point font.
    EXPECT_EQ(t->CaretRect(), QRect(3 + 4 * 8, 2 + 2 * 16 + 2, 2, 12));

    t->SetCaretType(ctBLine);
    EXPECT_EQ(t->CaretRect(), QRect(3 + 4 * 8, 2 + 2 * 16 + 14, 8, 2));
    t->SetCaretType(ctBlock);
    EXPECT_EQ(t->CaretRect(), QRect(3 + 4 * 8, 2 + 2 * 16 + 2, 8, 12));

    // The host hides the cursor: losing and regaining the focus does not
    // bring it back; only the host can.
    t->WriteStr("\x1b[?25l");
    t->UpdateScreen();
    EXPECT_FALSE(t->CaretShown);
    t->clearFocus();
    QApplication::processEvents();
    t->setFocus();
    QApplication::processEvents();
    t->UpdateScreen();
    EXPECT_FALSE(t->CaretShown);
    t->WriteStr("\x1b[?25h");
    t->UpdateScreen();
    EXPECT_TRUE(t->CaretShown);

    // The caret is drawn inverted at its place.
    const QImage img = t->grab().toImage();
    EXPECT_EQ(img.pixel(t->CaretRect().center()) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(BlinkTest, PhaseHidesBlinkingText)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.Clear();
    EXPECT_FALSE(t.NeedBlink());
    TTermScreen *s = t.GetScreen();
    s->SetCurAttr(0x87);
    s->WriteLiteralChar('M');
    s->SetCurAttr(0x07);
    s->WriteLiteralChar('M');
    EXPECT_TRUE(t.NeedBlink());

    t.BlinkStateSet(0);
    QImage on = render(t);
    EXPECT_GT(countInk(on, cellRect(0, 0), qRgb(0, 0, 0)), 5);
    t.BlinkStateSet(2);
    EXPECT_EQ(BlinkPhase, 1);
    QImage off = render(t);
    EXPECT_EQ(countInk(off, cellRect(0, 0), qRgb(0, 0, 0)), 0);
    EXPECT_GT(countInk(off, cellRect(0, 1), qRgb(0, 0, 0)), 5); // not blinking
    t.BlinkStateSet(2);
    EXPECT_EQ(BlinkPhase, 0);
    t.BlinkStateSet(7); // unknown mode: nothing
    EXPECT_EQ(BlinkPhase, 0);
}

TEST(PixelMapTest, Conversions)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    EXPECT_EQ(t.PixelToCol(3), 0);
    EXPECT_EQ(t.PixelToCol(10), 0);
    EXPECT_EQ(t.PixelToCol(11), 1);
    EXPECT_EQ(t.PixelToCol(-5), 0);
    EXPECT_EQ(t.PixelToCol(3 + 80 * 8 + 1), 80); // right of the grid: the caller clamps
    EXPECT_EQ(t.PixelToCol(100000), 132);
    EXPECT_EQ(t.PixelToRow(2), 0);
    EXPECT_EQ(t.PixelToRow(18), 1);
    EXPECT_EQ(t.PixelToRow(2 + 30 * 16), 30); // below the grid, up to 50
    EXPECT_EQ(t.PixelToRow(100000), 50);
    // The last row and column of the largest grid start after the margins.
    EXPECT_EQ(t.PixelToRow(2 + 50 * 16 - 1), 49);
    EXPECT_EQ(t.PixelToCol(3 + 132 * 8 - 1), 131);
    EXPECT_EQ(t.SnapPixelToCol(25), 3 + 2 * 8);
    EXPECT_EQ(t.SnapPixelToRow(40), 2 + 2 * 16);
}
