// The terminal control's painting: colours, reverse, monochrome, GBK pairs,
// the repaint region, the log file and the cell geometry.

#include "termhelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QAccessible>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace trevant;
using namespace trevant::test;

namespace {

// Writes bytes at a cell with an attribute, bypassing the interpreter.
void put(TCustomEmulVT &t, int row, int col, const QByteArray &bytes, uint16_t attr)
{
    TTermScreen *s = t.GetScreen();
    s->GotoXY(col, row);
    s->SetCurAttr(attr);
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
    EXPECT_EQ(t.GetScreen()->CursorRow(), 1);
    EXPECT_EQ(t.GetScreen()->CursorCol(), 0);
    EXPECT_TRUE(t.GetXlat());
    EXPECT_FALSE(t.GetScreen()->XlatOn());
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

// A dirty region that reaches past the pixel tables (row RowCount, column
// ColCount, or rows and columns far beyond) repaints only what lies inside
// the control, and nothing at all when it starts below the window.
TEST(EmulVTTest, DirtyRegionBeyondTheTablesStaysInside)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.SetRows(50);
    t.resize(3 + 80 * 8 + 4, 2 + 50 * 16 + 4);
    t.setFocusPolicy(Qt::NoFocus); // no caret to repaint
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.UpdateScreen();
    QApplication::processEvents();

    TTermScreen *s = t.GetScreen();
    s->GotoXY(0, 49);
    s->SetCurAttr(0x40);
    t.LastPaintRect = QRect();
    s->Eop(); // marks up to row RowCount, column ColCount
    t.UpdateScreen();
    QApplication::processEvents();
    // Row 49 from column 0 through the overflow column 80, ending at the
    // last row of the table.
    EXPECT_EQ(t.LastPaintRect,
              QRect(QPoint(3, 2 + 49 * 16), QPoint(3 + 81 * 8 - 1, 2 + 50 * 16 - 1)).intersected(t.rect()));

    t.LastPaintRect = QRect();
    s->InvRect(60, 200);
    t.UpdateScreen();
    QApplication::processEvents();
    EXPECT_TRUE(t.LastPaintRect.isNull());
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

// With FitToWindow the 80 x 25 grid keeps its rows and columns and takes
// the largest cells of its 1:2 shape that fit, centred; text, hand-drawn
// glyphs, the caret and the pixel mapping all follow the scale.
TEST(EmulVTTest, FitsTheWindowAndZooms)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.SetFitToWindow(true);
    t.show(); // a hidden widget hears of its size only when shown
    t.resize(1300, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    // 1298 / 80 and 898 / 25 / 2 leave cells of 16 x 32.
    EXPECT_EQ(t.DrawCharWidth(0), 16);
    EXPECT_EQ(t.DrawLineHeight(0), 32);
    EXPECT_EQ(t.GetTextRect(), QRect(10, 50, 1280, 800));
    EXPECT_EQ(t.PixelToCol(10 + 5 * 16 + 15), 5);
    EXPECT_EQ(t.PixelToRow(50 + 7 * 32 + 31), 7);
    EXPECT_EQ(t.PixelToBoundary(10 + 5 * 16 + 9), 6);

    t.Clear();
    t.SetXlat(false); // line-drawing letters translated
    t.WriteStr("\xA8\x80 \x1b(0q\x1b(B M");
    const QImage img = render(t);
    const QRgb fg = rgb(200, 200, 200);
    auto cell = [](int row, int col, int width = 1) {
        return QRect(10 + col * 16, 50 + row * 32, 16 * width, 32);
    };
    EXPECT_EQ(countColor(img, cell(0, 0, 2), fg), 32 * 32); // the full block fills its cells
    // The horizontal line is two pixels thick across the whole cell.
    EXPECT_EQ(countColor(img, cell(0, 3), fg), 2 * 16);
    // The letter is drawn at the larger size: its ink spans more than a
    // nominal row's height.
    int top = 99, bottom = -1;
    const QRect m = cell(0, 5);
    for (int y = m.top(); y <= m.bottom(); ++y)
        for (int x = m.left(); x <= m.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0)
                top = std::min(top, y), bottom = std::max(bottom, y);
    EXPECT_GT(bottom - top, 16);

    // A smaller window: cells of 5 x 10 for 500 x 300, still centred.
    t.resize(500, 300);
    EXPECT_EQ(t.DrawCharWidth(0), 5);
    EXPECT_EQ(t.DrawLineHeight(0), 10);
    EXPECT_EQ(t.GetTextRect().center(), QRect(0, 0, 500, 300).center());

    // Zoom out a pixel at a time down to 4 x 8; zoom in no further than fits.
    const struct {
        int step, width;
    } zooms[] = {{-1, 4}, {-1, 4}, {1, 5}, {1, 5}, {-1, 4}, {0, 5}};
    for (const auto &z : zooms) {
        t.Zoom(z.step);
        EXPECT_EQ(t.DrawCharWidth(0), z.width) << z.step;
        EXPECT_EQ(t.DrawLineHeight(0), 2 * z.width);
    }
    // The same from the keyboard.
    QTest::keyClick(&t, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(t.DrawCharWidth(0), 4);
    QTest::keyClick(&t, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(t.DrawCharWidth(0), 5);

    // Fewer rows or more columns fit again: 10 rows leave room for 6 x 12
    // cells, 100 columns for 4 x 8.
    t.SetRows(10);
    EXPECT_EQ(t.DrawCharWidth(0), 6);
    EXPECT_EQ(t.GetTextRect().center(), QRect(0, 0, 500, 300).center());
    t.SetCols(100);
    EXPECT_EQ(t.DrawCharWidth(0), 4);
    EXPECT_TRUE(t.rect().contains(t.GetTextRect()));
    t.SetRows(25);
    t.SetCols(80);

    // Without fitting: the nominal 8 x 16 cells at the fixed margins.
    t.SetFitToWindow(false);
    EXPECT_EQ(t.GetTextRect(), QRect(3, 2, 640, 400));
}

// Runs painted in one text call (SingleCharPaint off) still put each
// character in its own cell and underline the run.
TEST(EmulVTTest, WholeRunPainting)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.SingleCharPaint = false;
    t.Clear();
    t.WriteStr("\x1b[4mHello\x1b[0m  \xD6\xD0");
    const QImage img = render(t);
    const QRgb black = rgb(0, 0, 0);
    for (int col = 0; col < 5; ++col)
        EXPECT_GT(countInk(img, cellRect(0, col), black), 16) << col;
    EXPECT_EQ(countInk(img, cellRect(0, 5), black), 0);
    EXPECT_EQ(countColor(img, QRect(3, 2 + 15, 5 * 8, 1), rgb(200, 200, 200)), 5 * 8); // underline
    EXPECT_GT(countInk(img, cellRect(0, 7, 2), black), 20);
}

// The history is read back with the scroll bar, Shift+Page Up/Down and the
// wheel with Shift; the view stays on its text while new lines arrive, and
// the caret is out of sight while the cursor is.
TEST(EmulVTTest, ScrollBackThroughTheHistory)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    QScrollBar bar(Qt::Vertical);
    t.SetBackRows(200);
    t.SetVScrollBar(&bar);
    t.Clear();
    for (int i = 0; i < 60; ++i)
        t.WriteStr(i == 10 ? QByteArray("\x1b[41mline10\x1b[0m\r\n") : "line" + QByteArray::number(i) + "\r\n");
    t.UpdateScreen();
    // 36 lines went into the history: line k is history row k - 36.
    EXPECT_EQ(bar.minimum(), -36);
    EXPECT_EQ(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.pageStep(), 25);

    bar.setValue(-26);
    EXPECT_EQ(t.GetTopLine(), -26);
    auto redTop = [&] { return countColor(render(t), cellRect(0, 0), rgb(128, 0, 0)) > 40; };
    EXPECT_TRUE(redTop()); // line 10 at the top of the window
    EXPECT_LT(t.CaretRect().top(), 0); // the cursor row is out of view

    const struct {
        int key;
        int topLine;
    } pages[] = {{Qt::Key_PageDown, -1}, {Qt::Key_PageDown, 0}, {Qt::Key_PageUp, -25},
                 {Qt::Key_PageUp, -36}, {Qt::Key_PageUp, -36}};
    for (const auto &pg : pages) {
        QTest::keyClick(&t, Qt::Key(pg.key), Qt::ShiftModifier);
        EXPECT_EQ(t.GetTopLine(), pg.topLine);
        EXPECT_EQ(bar.value(), pg.topLine);
    }
    const QPoint at(50, 50);
    QWheelEvent down(at, t.mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&t, &down);
    EXPECT_EQ(t.GetTopLine(), -33);

    // Two more lines push the history older; the view follows its text.
    bar.setValue(-26);
    t.WriteStr("more\r\nmore\r\n");
    t.UpdateScreen();
    EXPECT_EQ(t.GetTopLine(), -28);
    EXPECT_EQ(bar.value(), -28);
    EXPECT_EQ(bar.minimum(), -38);
    EXPECT_TRUE(redTop());

    // In a control taller than the grid, a view into the history still
    // shows the grid's 25 rows; below them is background.
    t.resize(t.width(), 2 + 40 * 16);
    bar.setValue(-20);
    const QImage tall = render(t);
    const QRect below(0, 2 + 25 * 16 + 1, tall.width(), tall.height() - (2 + 25 * 16 + 1));
    EXPECT_EQ(countColor(tall, below, t.GetBackColor().rgb()), below.width() * below.height());

    // Without a scroll bar there is no history.
    t.SetVScrollBar(nullptr);
    EXPECT_EQ(t.GetTopLine(), 0);
    EXPECT_EQ(t.GetBackRows(), 0);
}

// A control too short for its grid scrolls down to the last rows; the
// strip below the last row shown is painted, and fewer rows keep the view
// within the grid.
TEST(EmulVTTest, ViewBelowTheTopOfTheScreenIsPaintedToTheBottom)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.resize(3 + 80 * 8 + 4, 2 + 10 * 16 + 9); // room for 10 rows and part of one
    auto unpainted = [&] {
        t.UpdateScreen();
        QImage img(t.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        t.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) != 0xFF && !t.CaretRect().contains(x, y);
        return n;
    };
    t.SetTopLine(100);
    EXPECT_EQ(t.GetTopLine(), 15); // rows 15..24 in view
    EXPECT_EQ(unpainted(), 0);
    t.SetRows(20);
    EXPECT_EQ(t.GetTopLine(), 10);
    EXPECT_EQ(unpainted(), 0);
    // Fitted to the control, every row is in view again: the view goes back
    // to the top.
    t.SetFitToWindow(true);
    EXPECT_EQ(t.GetTopLine(), 0);
    EXPECT_EQ(unpainted(), 0);
}

// Screen readers find a named terminal whose text is the screen in view and
// whose caret is the cursor. (The change events go out only while a reader
// listens, which no test platform has; what they carry is DiffText's.)
TEST(EmulVTTest, AccessibleScreenText)
{
    TEmulVT t;
    useMainWindowGeometry(t);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.Clear();
    t.WriteStr("\xD6\xD0\xCE\xC4 BBS\r\n> ");
    t.UpdateScreen();
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&t);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Terminal);
    EXPECT_EQ(a->text(QAccessible::Name), "Terminal");
    QAccessibleTextInterface *text = a->textInterface();
    ASSERT_NE(text, nullptr);
    const QString expected = QString::fromUtf8("中文 BBS\n> ") + QString(23, QLatin1Char('\n'));
    EXPECT_EQ(text->text(0, text->characterCount()), expected);
    EXPECT_EQ(text->cursorPosition(), 9);
    // The second character covers columns 2 and 3 of row 0.
    EXPECT_EQ(text->characterRect(1), QRect(t.mapToGlobal(cellRect(0, 2).topLeft()), QSize(16, 16)));
    EXPECT_EQ(text->offsetAtPoint(t.mapToGlobal(cellRect(0, 3).center())), 1);
    EXPECT_EQ(text->offsetAtPoint(t.mapToGlobal(cellRect(1, 0).center())), 7);

    // The text follows the screen.
    t.WriteStr("go");
    t.UpdateScreen();
    EXPECT_TRUE(text->text(0, text->characterCount()).startsWith(QString::fromUtf8("中文 BBS\n> go")));
    EXPECT_EQ(text->cursorPosition(), 11);
}
