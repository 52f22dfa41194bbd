/*
 * Paints the icon from two lists of shapes, concentric discs then rounded blocks. It draws them
 * either into a transparent raster image scaled to any size or into SVG text that keeps the same
 * 256-unit coordinates. AppIcon collects raster copies at several sizes.
 */
#include "app/appicon.h"

#include <QPainter>
#include <QPixmap>

namespace trevant {

namespace {

// The shapes, in a 256 x 256 box.
constexpr double Box = 256;
struct TDisc {
    double r;
    const char *colour;
};
// Drawn in order, so the smaller inner disc covers the larger one and leaves a 12-unit ring of the
// first colour.
const TDisc Discs[] = {{122, "#0E2F5C"}, {110, "#1E5AA8"}};
struct TBlock {
    double x, y, w, h, radius;
    const char *colour;
};
const TBlock Blocks[] = {
    {60, 64, 136, 34, 6, "#FFFFFF"},  // the bar of the T
    {111, 92, 34, 110, 6, "#FFFFFF"}, // its stem
    {156, 172, 34, 30, 4, "#FFD24A"}, // the cursor
};

} // namespace

QImage PaintAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 256-unit box onto the image: at size 32 the factor is 0.125, so the outer disc's
    // radius 122 becomes 15.25 pixels.
    p.scale(size / Box, size / Box);
    p.setPen(Qt::NoPen);
    for (const TDisc &d : Discs) {
        p.setBrush(QColor(QLatin1String(d.colour)));
        p.drawEllipse(QPointF(Box / 2, Box / 2), d.r, d.r);
    }
    for (const TBlock &b : Blocks) {
        p.setBrush(QColor(QLatin1String(b.colour)));
        p.drawRoundedRect(QRectF(b.x, b.y, b.w, b.h), b.radius, b.radius);
    }
    return image;
}

QByteArray AppIconSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                     "viewBox=\"0 0 256 256\">\n";
    // The centre 128 is Box / 2, matching the raster drawing.
    for (const TDisc &d : Discs)
        svg += QStringLiteral("  <circle cx=\"128\" cy=\"128\" r=\"%1\" fill=\"%2\"/>\n")
                   .arg(d.r)
                   .arg(QLatin1String(d.colour))
                   .toLatin1();
    for (const TBlock &b : Blocks)
        svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" "
                              "fill=\"%6\"/>\n")
                   .arg(b.x)
                   .arg(b.y)
                   .arg(b.w)
                   .arg(b.h)
                   .arg(b.radius)
                   .arg(QLatin1String(b.colour))
                   .toLatin1();
    svg += "</svg>\n";
    return svg;
}

QIcon AppIcon()
{
    QIcon icon;
    // Each size is painted separately from the shapes rather than scaled from one bitmap.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(PaintAppIcon(size)));
    return icon;
}

} // namespace trevant
