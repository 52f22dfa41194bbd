#pragma once
// A small GIF89a writer for the emoticon generator (Qt reads GIF but does
// not write it). Frames share one colour table of at most 256 colours;
// pixels that are more than half transparent become the transparent
// colour. Several frames make an animation that loops for ever.

#include <QByteArray>
#include <QImage>
#include <QList>

namespace trevant::gif {

struct TFrame {
    QImage Image;      // all frames of one size
    int DelayCs = 10;  // hundredths of a second
};

// The GIF file of the frames; empty when there are none.
QByteArray Write(const QList<TFrame> &frames);

// The LZW data of colour indices, without the sub-block framing.
QByteArray Lzw(const QByteArray &indices, int minCodeSize);

} // namespace trevant::gif
