#pragma once
// Widget-test helpers for the terminal control: the main window's cell
// geometry (8 x 16 pixels, margins 3 and 2) and rendering into an image.

#include "terminal/emulvt.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

namespace trevant::test {

inline void useMainWindowGeometry(TCustomEmulVT &t)
{
    QFont f = t.GetFont();
    f.setPixelSize(16);
    t.SetFont(f);
    t.SetLineHeight(12);
    t.SetCharWidth(8);
    t.resize(3 + 80 * 8 + 4, 2 + 25 * 16 + 4);
}

inline QImage render(TCustomEmulVT &t)
{
    t.UpdateScreen();
    return t.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

// Pixel rectangle of cell (row, col) with the main window's geometry.
inline QRect cellRect(int row, int col, int width = 1)
{
    return QRect(3 + col * 8, 2 + row * 16, 8 * width, 16);
}

// Counts the pixels of a colour inside a rectangle.
inline int countColor(const QImage &img, const QRect &r, QRgb c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                ++n;
    return n;
}

// Counts the pixels inside a rectangle that differ from a background.
inline int countInk(const QImage &img, const QRect &r, QRgb background)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                ++n;
    return n;
}

// Counts the pixels inside a rectangle that a predicate on (r, g, b) accepts.
template <typename Pred>
int countWhere(const QImage &img, const QRect &r, Pred pred)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (pred(qRed(p), qGreen(p), qBlue(p)))
                ++n;
        }
    return n;
}

} // namespace trevant::test
