// trevant-emoticons: draws the emoticon libraries that ship in data/icon/.
//   trevant-emoticons FOLDER
// writes FOLDER/*.gif (the default library, faces numbered 01, 02, ...)
// and the libraries FOLDER/face (cat faces by name), FOLDER/E (symbols),
// FOLDER/T (one-character stickers) and FOLDER/emot (animated faces).
// Every picture is 19 x 19 pixels, the cell of the editor's picture panel.

#include "gifwriter.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <functional>

using namespace trevant;

namespace {

// Every picture is a Size x Size image. The drawing code uses literal coordinates laid out for 19,
// so changing this moves the canvas edge but not the shapes. The text rectangles of the question,
// exclaim and sticker pictures do follow it.
constexpr int Size = 19;
// Outline, eye and mouth colour shared by faces and several symbols.
const QColor Ink(0x3A, 0x2A, 0x10);
const QColor Yellow(0xFF, 0xD2, 0x3C);
const QColor Orange(0xF5, 0xA6, 0x4A);
const QColor Red(0xE0, 0x30, 0x30);
const QColor Blue(0x4A, 0x9C, 0xF0);
const QColor Pink(0xF4, 0x8F, 0xA8);
const QColor White(0xFF, 0xFF, 0xFF);

using TDraw = std::function<void(QPainter &)>;

// Each picture starts fully transparent, and the GIF writer turns pixels that are more than half
// transparent into its transparent colour. Untouched background therefore comes out transparent.
// Antialiased edge pixels keep or lose their colour depending on which side of that threshold
// their alpha falls.
QImage paint(const TDraw &draw)
{
    QImage img(Size, Size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

// Writes the whole GIF in one call. Callers fold the result into ok with &=, so one failed file
// does not stop the others, but main then exits with 1. An empty frame list gives an empty
// QByteArray, whose write returns 0, not a negative number, so it counts as success.
bool save(const QString &file, const QList<gif::TFrame> &frames)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(gif::Write(frames)) < 0) {
        QTextStream(stderr) << "cannot write " << file << "\n";
        return false;
    }
    return true;
}

// --- faces

enum TFeature {
    fSmile, fGrin, fWink, fSad, fCry, fAngry, fSurprise, fTongue,
    fCool, fSleep, fLove, fShy, fSweat, fPuzzled, fKiss, fFaint,
};

// Everything that differs between frames of one face. The defaults draw the still face used by the
// numbered and cat libraries.
struct TFace {
    QColor Fill = Yellow;
    // Adds ears before the head is drawn, so the head circle covers their bases, and whiskers
    // after it.
    bool Cat = false;
    double Dx = 0, Dy = 0;   // the whole face moved, for animations
    bool EyesShut = false;
    double Tear = 0;         // how far tears have run, 0..1
    double Glow = 0;         // red of an angry face, 0..1
    // Multiplies the 1.9-pixel heart radius of fLove eyes: 0.8 gives 1.52 and 1.2 gives 2.28.
    double Heart = 1;        // size of heart eyes
    double Z = 0;            // rise of a sleeper's z, 0..1
    double Spin = 0;         // turn of dizzy eyes, degrees
};

// The path runs from the bottom tip at c.y + r, up the left lobe to the notch at c.y - 0.5r, and
// down the right lobe back to the tip. With c = (9.5, 9) and r = 5, the tip is at y 14 and the
// notch at y 6.5. It is filled with no outline.
void heart(QPainter &p, QPointF c, double r, const QColor &fill)
{
    QPainterPath path;
    path.moveTo(c.x(), c.y() + r);
    path.cubicTo(c.x() - 2.2 * r, c.y() - 0.2 * r, c.x() - 0.9 * r, c.y() - 1.6 * r, c.x(),
                 c.y() - 0.5 * r);
    path.cubicTo(c.x() + 0.9 * r, c.y() - 1.6 * r, c.x() + 2.2 * r, c.y() - 0.2 * r, c.x(),
                 c.y() + r);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

// All coordinates are on the 19-pixel grid: the head spans (1.5, 2) to (17.5, 18), centred on
// (9.5, 10). The save, translate and restore pair keeps the Dx/Dy offset and every pen and brush
// change inside this call. Qt arc angles are in sixteenths of a degree, counter-clockwise from
// three o'clock.
void drawFace(QPainter &p, TFeature f, const TFace &s)
{
    p.save();
    p.translate(s.Dx, s.Dy);
    const QPen ink(Ink, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QColor fill = s.Fill;
    // Only angry faces are tinted. Red stays, green is scaled by 1 - 0.5·Glow and blue by 1 -
    // 0.6·Glow. At Glow 1, yellow (FF, D2, 3C) becomes about (FF, 69, 18). The tint is applied
    // before the ears are drawn, so cat ears take it too.
    if (f == fAngry)
        fill = QColor::fromRgbF(fill.redF(), fill.greenF() * (1 - 0.5 * s.Glow),
                                fill.blueF() * (1 - 0.6 * s.Glow));
    if (s.Cat) {
        p.setPen(ink);
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({QPointF(2, 8), QPointF(3, 1.5), QPointF(8, 4.5)}));
        p.drawPolygon(QPolygonF({QPointF(17, 8), QPointF(16, 1.5), QPointF(11, 4.5)}));
    }
    p.setPen(ink);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 2, 16, 16));
    if (s.Cat) {
        p.setPen(QPen(Ink, 0.7));
        // The two sides mirror about x 9.5: the left whiskers run from x 6.5 out to 1.5, the right
        // ones from 12.5 to 17.5.
        for (int side : {-1, 1}) {
            p.drawLine(QPointF(9.5 + side * 3, 12.5), QPointF(9.5 + side * 8, 11.5));
            p.drawLine(QPointF(9.5 + side * 3, 13.5), QPointF(9.5 + side * 8, 14.5));
        }
    }

    // Eye centres used by the dot, shut, heart and spinning-X eyes.
    const QPointF le(6.5, 8.5), re(12.5, 8.5);
    auto dot = [&](QPointF c, double r = 1.3) {
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        p.drawEllipse(c, r, r);
    };
    // The 200°–340° arc is the bottom of a 4 x 3 ellipse, a downward-bowed line for a closed eye.
    auto shut = [&](QPointF c) {
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - 2, c.y() - 1.5, 4, 3), 200 * 16, 140 * 16);
    };
    // Only features that call eyes() honour EyesShut. The blink animation relies on fSmile calling
    // it; features that draw dot or shut directly ignore the flag.
    auto eyes = [&] {
        if (s.EyesShut) {
            shut(le);
            shut(re);
        } else {
            dot(le);
            dot(re);
        }
    };
    auto arc = [&](QRectF r, int start, int span) {
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawArc(r, start * 16, span * 16);
    };
    // The 200°–340° span is the lower half, a smile. The sad, cry and angry mouths use 20°–160°,
    // the upper half, which gives a frown.
    auto smile = [&] { arc(QRectF(5, 8, 9, 6.5), 200, 140); };
    auto cheeks = [&] {
        p.setPen(Qt::NoPen);
        // Alpha 200 is more than half opaque, so the blush survives the writer's transparency cut.
        p.setBrush(QColor(Pink.red(), Pink.green(), Pink.blue(), 200));
        p.drawEllipse(QPointF(4.8, 12), 1.8, 1.1);
        p.drawEllipse(QPointF(14.2, 12), 1.8, 1.1);
    };

    switch (f) {
    case fSmile:
        eyes();
        smile();
        break;
    case fGrin: {
        eyes();
        QPainterPath mouth;
        mouth.moveTo(5, 11);
        mouth.lineTo(14, 11);
        // The line ends at (14, 11), the 0° point of the 9 x 9 circle centred on (9.5, 11).
        // Sweeping -180° goes clockwise through the bottom back to (5, 11), closing a half-disc
        // mouth.
        mouth.arcTo(QRectF(5, 6.5, 9, 9), 0, -180);
        p.setPen(ink);
        p.setBrush(QColor(0x9A, 0x1E, 0x1E));
        p.drawPath(mouth);
        break;
    }
    case fWink:
        dot(le);
        shut(re);
        smile();
        break;
    case fSad:
        eyes();
        arc(QRectF(5.5, 12.5, 8, 5), 20, 140);
        break;
    case fCry: {
        shut(le);
        shut(re);
        arc(QRectF(5.5, 12.5, 8, 5), 20, 140);
        p.setPen(Qt::NoPen);
        p.setBrush(Blue);
        // Tear runs 0..1, so the drops fall from y 10.5 to 15.5. The cry animation's i/3 steps
        // give 10.5, 12.17, 13.83 and 15.5.
        const double y = 10.5 + s.Tear * 5;
        p.drawEllipse(QPointF(5.5, y), 1.1, 1.6);
        p.drawEllipse(QPointF(13.5, y), 1.1, 1.6);
        break;
    }
    case fAngry:
        eyes();
        // Each brow slopes down towards the nose.
        p.setPen(QPen(Ink, 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 5.5), QPointF(8, 7));
        p.drawLine(QPointF(14.5, 5.5), QPointF(11, 7));
        arc(QRectF(6, 13, 7, 4), 20, 140);
        break;
    case fSurprise:
        dot(le, 1.5);
        dot(re, 1.5);
        p.setPen(ink);
        p.setBrush(QColor(0x9A, 0x1E, 0x1E));
        p.drawEllipse(QPointF(9.5, 13.5), 1.8, 2.2);
        break;
    case fTongue:
        eyes();
        // The tongue is filled before the mouth line, so the line covers its top edge. It sits
        // right of centre, from x 9.5 to 13.
        p.setPen(Qt::NoPen);
        p.setBrush(Pink);
        p.drawEllipse(QRectF(9.5, 12, 3.5, 4.5));
        p.setPen(ink);
        p.drawLine(QPointF(5.5, 12.5), QPointF(13.5, 12.5));
        break;
    // Draws no eyes, so EyesShut has no effect on this feature.
    case fCool: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x20, 0x28));
        p.drawRoundedRect(QRectF(3.5, 6.5, 5, 3.5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(10.5, 6.5, 5, 3.5), 1.2, 1.2);
        p.setPen(QPen(QColor(0x20, 0x20, 0x28), 1));
        p.drawLine(QPointF(8, 7.5), QPointF(11, 7.5));
        smile();
        break;
    }
    case fSleep: {
        shut(le);
        shut(re);
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(9.5, 14), 1.2, 1);
        QFont font;
        // Font family is left at the default; only size and weight are set.
        font.setPixelSize(6);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Blue);
        // The baseline rises with Z: the sleep frames' Z of 0, 0.5 and 1 put it at y 6, 4.5 and 3.
        p.drawText(QPointF(13, 6 - 3 * s.Z), QStringLiteral("z"));
        break;
    }
    case fLove:
        heart(p, le, 1.9 * s.Heart, Red);
        heart(p, re, 1.9 * s.Heart, Red);
        smile();
        break;
    case fShy:
        eyes();
        cheeks();
        arc(QRectF(7, 11, 5, 3.5), 200, 140);
        break;
    case fSweat: {
        eyes();
        smile();
        QPainterPath drop;
        // The drop's pointed top slides from y 3 to 7 as Tear goes 0..1. The round bottom hangs
        // 4.5 below it.
        const double y = 3 + s.Tear * 4;
        drop.moveTo(15.5, y);
        drop.cubicTo(17.5, y + 3, 17.5, y + 4.5, 15.5, y + 4.5);
        drop.cubicTo(13.5, y + 4.5, 13.5, y + 3, 15.5, y);
        p.setPen(QPen(QColor(0x20, 0x60, 0xB0), 0.6));
        p.setBrush(Blue);
        p.drawPath(drop);
        break;
    }
    case fPuzzled: {
        dot(le);
        dot(re);
        QPainterPath wave;
        wave.moveTo(6, 13.5);
        // Two cubic segments, each bowing up then down, make a wavy mouth from x 6 to 13.5.
        wave.cubicTo(7.5, 11.5, 8.5, 15.5, 10, 13.5);
        wave.cubicTo(11.5, 11.5, 12.5, 15.5, 13.5, 13.5);
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case fKiss:
        eyes();
        p.setPen(QPen(Red, 1.3, Qt::SolidLine, Qt::RoundCap));
        // Each arc starts at 90° and sweeps -180° through the right side. Stacked, the two make a
        // 3-shaped pucker.
        p.drawArc(QRectF(8, 11.5, 3, 2.5), 90 * 16, -180 * 16);
        p.drawArc(QRectF(8, 13.5, 3, 2.5), 90 * 16, -180 * 16);
        heart(p, QPointF(15, 13), 1.6, Red);
        break;
    case fFaint:
        // Each eye is an X turned by Spin about its own centre. The inner save and restore undo
        // the translate, so the second eye is not placed relative to the first.
        for (QPointF c : {le, re}) {
            p.save();
            p.translate(c);
            p.rotate(s.Spin);
            p.setPen(QPen(Ink, 1.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(-1.6, -1.6), QPointF(1.6, 1.6));
            p.drawLine(QPointF(-1.6, 1.6), QPointF(1.6, -1.6));
            p.restore();
        }
        p.setPen(ink);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(9.5, 14), 1.6, 1.2);
        break;
    }
    p.restore();
}

struct TNamedFeature {
    const char *Name;
    TFeature Feature;
};
// Names become the file names under face/. The table order sets the default library numbering,
// from 01 (smile) to 16 (faint). "laugh" draws fGrin.
const TNamedFeature Features[] = {
    {"smile", fSmile}, {"laugh", fGrin},      {"wink", fWink},   {"sad", fSad},
    {"cry", fCry},     {"angry", fAngry},     {"surprise", fSurprise}, {"tongue", fTongue},
    {"cool", fCool},   {"sleep", fSleep},     {"love", fLove},   {"shy", fShy},
    {"sweat", fSweat}, {"puzzled", fPuzzled}, {"kiss", fKiss},   {"faint", fFaint},
};

// --- symbols

void star(QPainter &p, QPointF c, double outer, double inner, const QColor &fill)
{
    // Ten vertices alternate between outer (even i) and inner (odd i) radius, starting straight up
    // and stepping 36°. With centre (9.5, 10) and outer 8.5, the first point is (9.5, 1.5).
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        poly << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setPen(QPen(Ink, 0.8));
    p.setBrush(fill);
    p.drawPolygon(poly);
}

// Name is the file name under E/; Draw paints onto the empty canvas from paint().
struct TSymbol {
    const char *Name;
    TDraw Draw;
};

// The list is rebuilt on each call. Lambdas capture ink by value, so they hold their own pen after
// this function returns.
QList<TSymbol> symbols()
{
    const QPen ink(Ink, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return {
        {"heart", [](QPainter &p) { heart(p, QPointF(9.5, 9), 5, Red); }},
        {"brokenheart",
         [ink](QPainter &p) {
             heart(p, QPointF(9.5, 9), 5, Red);
             p.setPen(QPen(White, 1.4));
             p.drawPolyline(QPolygonF({QPointF(9.5, 5), QPointF(8, 8.5), QPointF(11, 10.5),
                                       QPointF(9.5, 14)}));
         }},
        {"star", [](QPainter &p) { star(p, QPointF(9.5, 10), 8.5, 3.6, Yellow); }},
        {"sun",
         [ink](QPainter &p) {
             p.setPen(QPen(Orange, 1.4, Qt::SolidLine, Qt::RoundCap));
             // Eight rays every 45°, from radius 6 to 8.5 around (9.5, 9.5), outside the
             // 4.5-radius disc.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 p.drawLine(QPointF(9.5 + 6 * std::cos(a), 9.5 + 6 * std::sin(a)),
                            QPointF(9.5 + 8.5 * std::cos(a), 9.5 + 8.5 * std::sin(a)));
             }
             p.setPen(QPen(Orange, 0.8));
             p.setBrush(Yellow);
             p.drawEllipse(QPointF(9.5, 9.5), 4.5, 4.5);
         }},
        {"moon",
         [](QPainter &p) {
             QPainterPath full, bite;
             full.addEllipse(QPointF(9.5, 9.5), 7.5, 7.5);
             bite.addEllipse(QPointF(13, 7), 6.5, 6.5);
             p.setPen(QPen(QColor(0xB0, 0x90, 0x20), 0.8));
             p.setBrush(QColor(0xFF, 0xE6, 0x7A));
             // A crescent: the full disc minus a circle shifted up and to the right.
             p.drawPath(full.subtracted(bite));
         }},
        {"cloud",
         [](QPainter &p) {
             QPainterPath c;
             c.addEllipse(QPointF(6.5, 11), 4, 3.5);
             c.addEllipse(QPointF(10.5, 8.5), 5, 5);
             c.addEllipse(QPointF(14, 11.5), 3.5, 3);
             c.addRect(QRectF(6.5, 11, 7.5, 3.5));
             p.setPen(QPen(QColor(0x70, 0x80, 0x90), 0.9));
             p.setBrush(QColor(0xEE, 0xF2, 0xF6));
             // simplified() merges the overlapping ellipses and rectangle into one outline.
             // Otherwise the inner edges would be stroked, and the default odd-even fill would
             // leave the overlaps unfilled.
             p.drawPath(c.simplified());
         }},
        {"rain",
         [](QPainter &p) {
             QPainterPath c;
             c.addEllipse(QPointF(6.5, 7.5), 3.5, 3);
             c.addEllipse(QPointF(10.5, 5.5), 4.5, 4.5);
             c.addEllipse(QPointF(14, 8), 3, 2.5);
             c.addRect(QRectF(6.5, 7.5, 7.5, 3));
             p.setPen(QPen(QColor(0x50, 0x5A, 0x66), 0.9));
             p.setBrush(QColor(0xA8, 0xB4, 0xC0));
             p.drawPath(c.simplified());
             p.setPen(QPen(Blue, 1.2, Qt::SolidLine, Qt::RoundCap));
             // Three raindrop strokes, each slanting 1.2 pixels left as it falls from y 13 to
             // 16.5.
             for (double x : {6.5, 10.0, 13.5})
                 p.drawLine(QPointF(x, 13), QPointF(x - 1.2, 16.5));
         }},
        {"flower",
         [](QPainter &p) {
             p.setPen(QPen(QColor(0x2E, 0x8B, 0x3E), 1.4));
             // The stem is drawn first, so the petals cover its top.
             p.drawLine(QPointF(9.5, 11), QPointF(9.5, 18));
             p.setPen(QPen(QColor(0xC0, 0x30, 0x70), 0.7));
             p.setBrush(Pink);
             for (int i = 0; i < 5; ++i) {
                 // Five petals, 72° apart starting straight up, on a 3.4-pixel circle around the
                 // yellow centre.
                 const double a = -M_PI / 2 + i * 2 * M_PI / 5;
                 p.drawEllipse(QPointF(9.5 + 3.4 * std::cos(a), 7.5 + 3.4 * std::sin(a)), 2.6, 2.6);
             }
             p.setBrush(Yellow);
             p.drawEllipse(QPointF(9.5, 7.5), 2, 2);
         }},
        {"cake",
         [ink](QPainter &p) {
             p.setPen(ink);
             p.setBrush(QColor(0xF8, 0xE0, 0xC0));
             p.drawRect(QRectF(3, 9, 13, 8));
             p.setBrush(Pink);
             p.drawRect(QRectF(3, 9, 13, 3));
             p.setPen(QPen(Blue, 1.4));
             p.drawLine(QPointF(9.5, 4.5), QPointF(9.5, 8.5));
             p.setPen(Qt::NoPen);
             p.setBrush(Orange);
             p.drawEllipse(QPointF(9.5, 3), 1.2, 1.8);
         }},
        {"gift",
         [ink](QPainter &p) {
             p.setPen(ink);
             p.setBrush(Red);
             p.drawRect(QRectF(2.5, 8, 14, 9));
             p.drawRect(QRectF(1.5, 5.5, 16, 3));
             p.setPen(Qt::NoPen);
             p.setBrush(Yellow);
             // The vertical ribbon is painted over both the box and the lid.
             p.drawRect(QRectF(8.3, 5.5, 2.4, 11.5));
             p.setPen(QPen(Yellow, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(7, 3.8), 2.3, 1.6);
             p.drawEllipse(QPointF(12, 3.8), 2.3, 1.6);
         }},
        {"coffee",
         [ink](QPainter &p) {
             p.setPen(ink);
             p.setBrush(White);
             p.drawRoundedRect(QRectF(3, 7, 10, 9), 2, 2);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(12, 9, 4.5, 4.5));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x6B, 0x3E, 0x1E));
             p.drawRect(QRectF(3.6, 7.6, 8.8, 2));
             p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0.9));
             // Two half-ellipse wisps of steam: the left one spans 90°–270°, the right one
             // 270°–450°.
             p.drawArc(QRectF(5, 1, 3, 5), 90 * 16, 180 * 16);
             p.drawArc(QRectF(8.5, 1, 3, 5), 270 * 16, 180 * 16);
         }},
        {"music",
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x50, 0x30, 0xA0));
             p.drawEllipse(QPointF(5.5, 15), 2.8, 2.1);
             p.drawEllipse(QPointF(14, 13), 2.8, 2.1);
             p.setPen(QPen(QColor(0x50, 0x30, 0xA0), 1.4));
             p.drawLine(QPointF(8, 15), QPointF(8, 4));
             p.drawLine(QPointF(16.5, 13), QPointF(16.5, 2));
             p.setPen(QPen(QColor(0x50, 0x30, 0xA0), 2.4));
             // The thick pen makes the beam joining the two note stems.
             p.drawLine(QPointF(8, 4.5), QPointF(16.5, 2.5));
         }},
        {"ok",
         [](QPainter &p) {
             p.setPen(QPen(QColor(0x1E, 0x8C, 0x3A), 3, Qt::SolidLine, Qt::RoundCap,
                           Qt::RoundJoin));
             p.drawPolyline(QPolygonF({QPointF(3, 10), QPointF(7.5, 15), QPointF(16, 4)}));
         }},
        {"no",
         [](QPainter &p) {
             p.setPen(QPen(Red, 3, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(4, 4), QPointF(15, 15));
             p.drawLine(QPointF(15, 4), QPointF(4, 15));
         }},
        {"bulb",
         [ink](QPainter &p) {
             p.setPen(QPen(QColor(0xB0, 0x90, 0x20), 0.9));
             p.setBrush(QColor(0xFF, 0xF0, 0x80));
             p.drawEllipse(QPointF(9.5, 7.5), 5.5, 5.5);
             p.setPen(ink);
             p.setBrush(QColor(0x90, 0x90, 0x90));
             p.drawRect(QRectF(7, 12.5, 5, 4.5));
         }},
        {"bomb",
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x30, 0x30, 0x38));
             p.drawEllipse(QPointF(8.5, 11), 6.5, 6.5);
             p.setBrush(White);
             p.drawEllipse(QPointF(6, 8.5), 1.5, 1.2);
             p.setPen(QPen(QColor(0x8B, 0x5A, 0x2B), 1.3));
             p.drawLine(QPointF(12.5, 5.5), QPointF(15, 3));
             star(p, QPointF(16, 2.5), 2.6, 1.1, Orange);
         }},
        {"question",
         [](QPainter &p) {
             QFont font;
             font.setPixelSize(17);
             font.setBold(true);
             p.setFont(font);
             p.setPen(Blue);
             // A 17-pixel glyph centred in the whole cell.
             p.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, QStringLiteral("?"));
         }},
        {"exclaim",
         [](QPainter &p) {
             QFont font;
             font.setPixelSize(17);
             font.setBold(true);
             p.setFont(font);
             p.setPen(Red);
             p.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, QStringLiteral("!"));
         }},
    };
}

// --- stickers: one character on a coloured badge

struct TSticker {
    const char *Name;
    const char *Text;
    // 0xRRGGBB; QColor::fromRgb(QRgb) ignores the alpha byte, so every badge is opaque.
    QRgb Colour;
};
// Names become file names under T/; Text holds UTF-8 and is decoded with QString::fromUtf8.
const TSticker Stickers[] = {
    {"ding", "顶", 0xD9342B}, {"zan", "赞", 0xE8731A},   {"han", "汗", 0x3A86C8},
    {"yun", "晕", 0x8A5CC2},  {"ha", "哈", 0xE0A800},    {"jiong", "囧", 0x6D7B8A},
    {"hao", "好", 0x2E9E4F},  {"nu", "怒", 0xB0202A},    {"ku", "哭", 0x4A7DB8},
    {"shuai", "帅", 0x2B5FA8}, {"shan", "闪", 0x9AA5B1}, {"xiu", "羞", 0xE0608A},
    {"dai", "呆", 0x8C7B5A},  {"meng", "萌", 0xF08CB0},  {"can", "惨", 0x5A5A66},
    {"cool", "酷", 0x1F1F2A},
};

void sticker(QPainter &p, const TSticker &s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(s.Colour));
    p.drawRoundedRect(QRectF(0.5, 0.5, 18, 18), 4, 4);
    // If this family is not installed, Qt's font matching substitutes another one.
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(White);
    p.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, QString::fromUtf8(s.Text));
}

// --- animations

struct TAnimation {
    const char *Name;
    TFeature Feature;
    // Each delay goes to TFrame::DelayCs, in hundredths of a second.
    QList<std::pair<TFace, int>> Frames; // face and delay
};

QList<TAnimation> animations()
{
    // Each frame starts from a default TFace and applies only its own change, so a frame lists
    // just what differs. Loop lambdas capture i by value.
    auto face = [](auto change) {
        TFace f;
        change(f);
        return f;
    };
    QList<TAnimation> list;
    list.append({"blink", fSmile,
                 {{face([](TFace &) {}), 200}, {face([](TFace &f) { f.EyesShut = true; }), 15}}});
    list.append({"laugh", fGrin,
                 {{face([](TFace &f) { f.Dy = -0.5; }), 12}, {face([](TFace &f) { f.Dy = 0.8; }), 12}}});
    TAnimation cry{"cry", fCry, {}};
    for (int i = 0; i < 4; ++i)
        cry.Frames.append({face([i](TFace &f) { f.Tear = i / 3.0; }), 15});
    list.append(cry);
    list.append({"angry", fAngry,
                 {{face([](TFace &f) { f.Glow = 0.3; }), 20}, {face([](TFace &f) { f.Glow = 1; }), 20}}});
    TAnimation sleep{"sleep", fSleep, {}};
    for (int i = 0; i < 3; ++i)
        sleep.Frames.append({face([i](TFace &f) { f.Z = i / 2.0; }), 40});
    list.append(sleep);
    list.append({"love", fLove,
                 {{face([](TFace &f) { f.Heart = 0.8; }), 25}, {face([](TFace &f) { f.Heart = 1.2; }), 25}}});
    TAnimation dizzy{"dizzy", fFaint, {}};
    for (int i = 0; i < 4; ++i)
        dizzy.Frames.append({face([i](TFace &f) { f.Spin = i * 22.5; }), 12});
    list.append(dizzy);
    TAnimation sweat{"sweat", fSweat, {}};
    for (int i = 0; i < 4; ++i)
        sweat.Frames.append({face([i](TFace &f) { f.Tear = i / 3.0; }), 20});
    list.append(sweat);
    // Sad face moved 1 pixel left, then right.
    list.append({"shake", fSad,
                 {{face([](TFace &f) { f.Dx = -1; }), 10}, {face([](TFace &f) { f.Dx = 1; }), 10}}});
    list.append({"nod", fSmile,
                 {{face([](TFace &f) { f.Dy = -1; }), 25}, {face([](TFace &f) { f.Dy = 1; }), 25}}});
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication exists, so the tool runs with no display. The application object
    // is still needed for font rendering in QPainter text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: trevant-emoticons FOLDER\n";
        return 2;
    }
    // The trailing slash lets each sub name be appended directly. The empty name creates root
    // itself. mkpath results are not checked; a missing folder shows up as a save error.
    const QString root = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    for (const char *sub : {"", "face", "E", "T", "emot"})
        QDir().mkpath(root + QLatin1String(sub));
    bool ok = true;

    // The default library: the faces, numbered.
    int n = 0;
    for (const TNamedFeature &f : Features) {
        // The number is zero-padded to two digits: 1 gives "01.gif" and 16 gives "16.gif".
        const QString name = QStringLiteral("%1.gif").arg(++n, 2, 10, QLatin1Char('0'));
        // A single frame with delay 0, so these files are still pictures.
        ok &= save(root + name, {{paint([&](QPainter &p) { drawFace(p, f.Feature, TFace()); }), 0}});
    }
    // face: the same looks on a cat, by name.
    TFace cat;
    cat.Fill = Orange;
    cat.Cat = true;
    for (const TNamedFeature &f : Features)
        ok &= save(root + QStringLiteral("face/%1.gif").arg(QLatin1String(f.Name)),
                   {{paint([&](QPainter &p) { drawFace(p, f.Feature, cat); }), 0}});
    for (const TSymbol &s : symbols())
        ok &= save(root + QStringLiteral("E/%1.gif").arg(QLatin1String(s.Name)), {{paint(s.Draw), 0}});
    for (const TSticker &s : Stickers)
        ok &= save(root + QStringLiteral("T/%1.gif").arg(QLatin1String(s.Name)),
                   {{paint([&](QPainter &p) { sticker(p, s); }), 0}});
    for (const TAnimation &a : animations()) {
        QList<gif::TFrame> frames;
        // Every frame uses the animation's feature, with that frame's face state and delay.
        for (const auto &[face, delay] : a.Frames)
            frames.append({paint([&](QPainter &p) { drawFace(p, a.Feature, face); }), delay});
        ok &= save(root + QStringLiteral("emot/%1.gif").arg(QLatin1String(a.Name)), frames);
    }
    // 1 if any file failed to write, after trying them all.
    return ok ? 0 : 1;
}
