#include "gifwriter.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <optional>

namespace trevant::gif {

namespace {

// Codes go out least significant bit first, packed into bytes.
class TBitWriter
{
public:
    void put(int code, int size)
    {
        acc |= uint32_t(code) << bits;
        bits += size;
        while (bits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    QByteArray finish()
    {
        if (bits > 0)
            out.append(char(acc & 0xFF));
        acc = 0;
        bits = 0;
        return out;
    }

private:
    QByteArray out;
    uint32_t acc = 0;
    int bits = 0;
};

void put16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// The colour an opaque pixel stands for; transparent pixels give nothing.
std::optional<QRgb> opaque(QRgb argb)
{
    if (qAlpha(argb) < 128)
        return std::nullopt;
    return qRgb(qRed(argb), qGreen(argb), qBlue(argb));
}

// Rounds a colour's channels down to `keep` bits each.
QRgb reduce(QRgb c, int keep)
{
    const int mask = (0xFF << (8 - keep)) & 0xFF;
    return qRgb(qRed(c) & mask, qGreen(c) & mask, qBlue(c) & mask);
}

} // namespace

QByteArray Lzw(const QByteArray &indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    TBitWriter w;
    QHash<uint32_t, int> table; // prefix code << 8 | next index -> code
    int codeSize = minCodeSize + 1;
    int next = end + 1;
    w.put(clear, codeSize);
    if (indices.isEmpty()) {
        w.put(end, codeSize);
        return w.finish();
    }
    int prefix = uchar(indices[0]);
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const int k = uchar(indices[i]);
        const uint32_t key = uint32_t(prefix) << 8 | uint32_t(k);
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        w.put(prefix, codeSize);
        table.insert(key, next++);
        // The decoder widens its codes once the last code assigned no
        // longer fits; the table is full at 4096 codes and starts over.
        if (next - 1 >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        if (next == 4096) {
            w.put(clear, codeSize);
            table.clear();
            codeSize = minCodeSize + 1;
            next = end + 1;
        }
        prefix = k;
    }
    w.put(prefix, codeSize);
    w.put(end, codeSize);
    return w.finish();
}

QByteArray Write(const QList<TFrame> &frames)
{
    if (frames.isEmpty())
        return {};
    const int width = frames[0].Image.width();
    const int height = frames[0].Image.height();
    QList<QImage> images;
    for (const TFrame &f : frames)
        images << f.Image.convertToFormat(QImage::Format_ARGB32);

    // The colour table: index 0 is transparent; the rest are the frames'
    // colours, with fewer bits per channel until they fit.
    int keep = 8;
    QMap<QRgb, int> colours;
    for (;;) {
        colours.clear();
        for (const QImage &img : images)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (const auto c = opaque(img.pixel(x, y)))
                        colours.insert(reduce(*c, keep), 0);
        if (colours.size() <= 255)
            break;
        --keep;
    }
    int index = 1;
    for (auto it = colours.begin(); it != colours.end(); ++it)
        it.value() = index++;
    int sizeBits = 1;
    while ((1 << sizeBits) < index)
        ++sizeBits;
    const int tableSize = 1 << sizeBits;

    QByteArray out("GIF89a");
    put16(out, width);
    put16(out, height);
    out.append(char(0x80 | 0x70 | (sizeBits - 1))); // global table, 8-bit colour
    out.append(char(0));                            // background: the transparent index
    out.append(char(0));
    out.append(3, char(0)); // index 0
    for (auto it = colours.begin(); it != colours.end(); ++it) {
        out.append(char(qRed(it.key())));
        out.append(char(qGreen(it.key())));
        out.append(char(qBlue(it.key())));
    }
    out.append(3 * (tableSize - index), char(0));

    if (frames.size() > 1) {
        out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16);
        put16(out, 0); // loop for ever
        out.append(char(0));
    }
    const int minCodeSize = std::max(2, sizeBits);
    for (qsizetype f = 0; f < frames.size(); ++f) {
        // Graphic control: restore to the background after the frame, so
        // transparent pixels show what lies behind; index 0 transparent.
        out.append("\x21\xF9\x04", 3);
        out.append(char((2 << 2) | 1));
        put16(out, frames[f].DelayCs);
        out.append(char(0));
        out.append(char(0));

        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, width);
        put16(out, height);
        out.append(char(0));

        QByteArray indices;
        indices.reserve(qsizetype(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto c = opaque(images[f].pixel(x, y));
                indices.append(char(c ? colours.value(reduce(*c, keep)) : 0));
            }
        const QByteArray data = Lzw(indices, minCodeSize);
        out.append(char(minCodeSize));
        for (qsizetype i = 0; i < data.size(); i += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - i);
            out.append(char(n));
            out.append(data.mid(i, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

} // namespace trevant::gif
