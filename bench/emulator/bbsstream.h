#pragma once
// A deterministic generator of a BBS-like GBK byte stream: screens redrawn
// with ESC[H / ESC[2J, cursor moves, a colour change every few cells,
// erases, scrolling regions and DEC line drawing, with CR LF line ends.

#include <QByteArray>

#include <cstdint>

namespace trevant::bench {

class BbsStream
{
public:
    explicit BbsStream(uint64_t seed = 0x5EED) : state(seed) {}

    QByteArray generate(qsizetype size)
    {
        QByteArray out;
        out.reserve(size + 4096);
        while (out.size() < size)
            screen(out);
        out.truncate(size);
        return out;
    }

private:
    uint64_t state;

    uint32_t next()
    {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 16);
    }
    int below(int n) { return int(next() % uint32_t(n)); }

    void colour(QByteArray &out)
    {
        switch (below(4)) {
        case 0: out += "\x1b[0m"; break;
        case 1: out += "\x1b[1;3" + QByteArray::number(below(8)) + "m"; break;
        case 2: out += "\x1b[3" + QByteArray::number(below(8)) + ";4" + QByteArray::number(below(8)) + "m"; break;
        default: out += "\x1b[0;1;44;3" + QByteArray::number(below(8)) + "m"; break;
        }
    }

    void text(QByteArray &out, int cells)
    {
        while (cells > 0) {
            if (below(6) == 0)
                colour(out);
            const int run = 2 + below(7);
            for (int i = 0; i < run && cells > 0; ++i) {
                if (cells >= 2 && below(3) != 0) {
                    out += char(0xB0 + below(0x48)); // GB2312 hanzi rows
                    out += char(0xA1 + below(0x5E));
                    cells -= 2;
                } else {
                    out += char('a' + below(26));
                    cells -= 1;
                }
            }
        }
    }

    void screen(QByteArray &out)
    {
        out += below(3) == 0 ? "\x1b[H\x1b[2J" : "\x1b[H";
        for (int row = 1; row <= 24; ++row) {
            switch (below(10)) {
            case 0: // a box of line drawing
                out += "\x1b[" + QByteArray::number(row) + ";10H\x1b(0lqqqqqqqqqqqqk\x1b(B";
                break;
            case 1: // a scrolling region with a few lines pushed through it
                out += "\x1b[5;20r\x1b[20;1H";
                for (int i = 0; i < 3; ++i) {
                    text(out, 40);
                    out += "\r\n";
                }
                out += "\x1b[r";
                break;
            case 2:
                out += "\x1b[" + QByteArray::number(row) + ";1H\x1b[K";
                break;
            default:
                out += "\x1b[" + QByteArray::number(row) + ";" + QByteArray::number(1 + below(8)) + "H";
                text(out, 60 + below(12));
                out += "\r\n";
                break;
            }
        }
    }
};

} // namespace trevant::bench
