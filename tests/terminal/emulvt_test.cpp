// The terminal control's painting: colours, reverse, monochrome, GBK pairs,
// the repaint region, the log file and the cell geometry.

#include "termhelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trevant;
using namespace trevant::test;

namespace {

// Writes bytes at a cell with an attribute, bypassing the interpreter.
void put(TCustomEmulVT &t, int row, int col, const QByteArray &bytes, uint16_t attr)
{
    TTermScreen *s = t.GetScreen();
    s->GotoXY(col, row);
    s->CurAttr = attr;
    for (char c : bytes)
        s->WriteLiteralChar(static_cast<unsigned char>(c));
}

} // namespace

TEST(EmulVTTest, GeometryOfTheMainWindowSettings)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    EXPECT_EQ(t.DrawCharWidth(0), 8);
    EXPECT_EQ(t.DrawLineHeight(0), 16); // 12 x 1.36 = 16.32 -> 16
    EXPECT_EQ(t.GetTextRect(), QRect(QPoint(3, 2), QPoint(3 + 640 - 1, 2 + 400 - 1)));
    t.SetLineZoom(1.0f);
    EXPECT_EQ(t.DrawLineHeight(3), 12);
    EXPECT_EQ(t.DrawLineHeight(50), 12); // the last row of the table
    EXPECT_EQ(t.DrawCharWidth(132), 8);
}

TEST(EmulVTTest, ConstructorWritesEmulVT)
{
    TEmulVT t;
    EXPECT_EQ(QByteArray(t.ReadLine(0)->text(), 6), "EmulVT");
    EXPECT_EQ(t.GetScreen()->CursorRow, 1);
    EXPECT_EQ(t.GetScreen()->CursorCol, 0);
    EXPECT_TRUE(t.GetXlat());
    EXPECT_FALSE(t.GetScreen()->XlatOn);
}

TEST(EmulVTTest, CellColours)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.Clear();
    put(t, 0, 0, "M", 0x4B);         // bright yellow on blue
    put(t, 1, 0, "M", 0x07);         // default
    put(t, 2, 0, "M", 0x1000 | 0x4B); // reverse
    put(t, 3, 0, "M", 0x21);         // red on green
    QImage img = render(t);
    const QRect c0 = cellRect(0, 0);
    EXPECT_GT(countColor(img, c0, rgb(255, 255, 0)), 5);
    EXPECT_GT(countColor(img, c0, rgb(0, 0, 128)), 40);
    const QRect c1 = cellRect(1, 0);
    EXPECT_GT(countColor(img, c1, rgb(200, 200, 200)), 5);
    EXPECT_GT(countColor(img, c1, rgb(0, 0, 0)), 40);
    const QRect c2 = cellRect(2, 0);
    EXPECT_GT(countColor(img, c2, rgb(0, 0, 0)), 5); // black text
    EXPECT_GT(countColor(img, c2, rgb(192, 192, 192)), 40); // on silver
    EXPECT_EQ(countColor(img, c2, rgb(0, 0, 128)), 0);
    const QRect c3 = cellRect(3, 0);
    EXPECT_GT(countColor(img, c3, rgb(128, 0, 0)), 5);
    EXPECT_GT(countColor(img, c3, rgb(0, 128, 0)), 40);

    // A navy BackColor repaints the default background only.
    t.SetBackColor(QColor(0, 0, 128));
    img = render(t);
    EXPECT_EQ(img.pixel(cellRect(1, 5).center()) & 0xFFFFFF, rgb(0, 0, 128) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(1, 1) & 0xFFFFFF, rgb(0, 0, 128) & 0xFFFFFF); // the margin too
    EXPECT_GT(countColor(img, c3, rgb(0, 128, 0)), 40);
}

TEST(EmulVTTest, MonoChrome)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.Clear();
    t.MonoChrome = true;
    put(t, 0, 0, "M", 7);
    put(t, 1, 0, "M", 15);
    const QImage img = render(t);
    EXPECT_GT(countColor(img, cellRect(0, 0), rgb(255, 255, 255)), 40);
    EXPECT_GT(countColor(img, cellRect(0, 0), rgb(0, 0, 0)), 5);
    EXPECT_GT(countColor(img, cellRect(1, 0), rgb(127, 127, 127)), 40);
    EXPECT_GT(countColor(img, cellRect(1, 0), rgb(0, 0, 0)), 5);
}

TEST(EmulVTTest, GbkPairSpansTwoCells)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.Clear();
    put(t, 0, 10, "\xD6\xD0", 7); // 中
    QImage img = render(t);
    const QRgb black = rgb(0, 0, 0);
    // Both halves carry ink: one glyph over two cells, not two half glyphs.
    EXPECT_GT(countInk(img, cellRect(0, 10), black), 10);
    EXPECT_GT(countInk(img, cellRect(0, 11), black), 10);
    EXPECT_EQ(countInk(img, cellRect(0, 9), black), 0);
    EXPECT_EQ(countInk(img, cellRect(0, 12), black), 0);

    // A pair whose halves have different colours is painted half by half,
    // and its trail byte is never taken as the lead of another pair.
    t.Clear();
    put(t, 0, 10, "\xD6", 0x09); // bright red lead
    put(t, 0, 11, "\xD0", 0x0A); // bright green trail
    put(t, 0, 12, "\xCE\xC4", 0x07);
    img = render(t);
    auto red = [](int r, int g, int) { return r > 100 && g < 50; };
    auto green = [](int r, int g, int) { return g > 100 && r < 50; };
    EXPECT_GT(countWhere(img, cellRect(0, 10), red), 5);
    EXPECT_EQ(countWhere(img, cellRect(0, 10), green), 0);
    EXPECT_GT(countWhere(img, cellRect(0, 11), green), 5);
    EXPECT_EQ(countWhere(img, cellRect(0, 11), red), 0);
    EXPECT_GT(countInk(img, cellRect(0, 12), black), 10);
    EXPECT_GT(countInk(img, cellRect(0, 13), black), 10);
}

TEST(EmulVTTest, RepaintTouchesOnlyTheChangedCell)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.setFocusPolicy(Qt::NoFocus); // no caret to repaint
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.UpdateScreen();
    QApplication::processEvents();
    t.LastPaintRect = QRect();
    put(t, 5, 7, "x", 7);
    t.UpdateScreen();
    QApplication::processEvents();
    EXPECT_EQ(t.LastPaintRect, cellRect(5, 7));

    // A cleared screen repaints everything.
    t.Clear();
    t.UpdateScreen();
    QApplication::processEvents();
    EXPECT_EQ(t.LastPaintRect, t.rect());
}

TEST(EmulVTTest, DirtyRegionBeyondTheTablesStaysInside)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.SetRows(50);
    TTermScreen *s = t.GetScreen();
    s->GotoXY(0, 49);
    s->CurAttr = 0x40;
    s->Eop(); // marks up to row RowCount, column ColCount
    t.UpdateScreen();
    s->InvRect(60, 200);
    t.UpdateScreen();
    SUCCEED();
}

TEST(EmulVTTest, LogFileHoldsTheBytesBetweenOpenAndClose)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TEmulVT t;
        t.SetLog(true);
        t.WriteChar('A');
        t.SetLog(false);
        t.SetLog(true);
        t.WriteStr("BC");
    } // destroying the control closes the log
    QDir::setCurrent(old);
    QFile f(dir.filePath("EMULVT.LOG"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<Open>A<Close><Open>BC<Close>"));
}
