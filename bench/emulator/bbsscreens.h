#pragma once
// A deterministic generator of cursor-addressed BBS screens, the way a
// board list, a menu or an article page reaches the terminal: every row is
// rewritten in place (ESC[r;cH, then ESC[K), the colour changes every few
// characters (SGR), boxes are drawn with DEC line drawing (ESC(0 ... ESC(B),
// a list scrolls inside a scrolling region, and a status line is redrawn at
// the bottom. Hardly a byte of it is a line feed.

#include <QByteArray>

#include <cstdint>

namespace trevant::bench {

class BbsScreens
{
public:
    explicit BbsScreens(uint64_t seed = 0xB0A5D) : state(seed) {}

    QByteArray generate(qsizetype size)
    {
        QByteArray out;
        out.reserve(size + 8192);
        while (out.size() < size)
            screen(out);
        out.truncate(size);
        return out;
    }

private:
    uint64_t state;
    int clock = 0;

    uint32_t next()
    {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 16);
    }
    int below(int n) { return int(next() % uint32_t(n)); }

    static void number(QByteArray &out, int n)
    {
        if (n >= 10)
            out += char('0' + n / 10);
        out += char('0' + n % 10);
    }

    static void moveTo(QByteArray &out, int row, int col)
    {
        out += "\x1b[";
        number(out, row);
        out += ';';
        number(out, col);
        out += 'H';
    }

    void colour(QByteArray &out)
    {
        switch (below(5)) {
        case 0: out += "\x1b[m"; break;
        case 1: out += "\x1b[0;1;3"; out += char('0' + below(8)); out += 'm'; break;
        case 2: out += "\x1b[3"; out += char('0' + below(8)); out += 'm'; break;
        case 3:
            out += "\x1b[1;3";
            out += char('0' + below(8));
            out += ";4";
            out += char('0' + below(8));
            out += 'm';
            break;
        default: out += "\x1b[0;37;4"; out += char('0' + below(8)); out += 'm'; break;
        }
    }

    // `cells` cells of text: GBK characters and ASCII, a colour change
    // every 2 to 6 characters.
    void text(QByteArray &out, int cells)
    {
        while (cells > 0) {
            colour(out);
            const int run = 2 + below(5);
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
        out += "\x1b[m";
    }

    // A row of a box: its left edge, the inside, its right edge.
    void boxRow(QByteArray &out, int row, int col, int width, char left, char fill, char right)
    {
        moveTo(out, row, col);
        out += "\x1b[1;36m\x1b(0";
        out += left;
        if (fill == ' ') {
            out += "\x1b(B";
            text(out, width - 2);
            out += "\x1b[1;36m\x1b(0";
        } else {
            out += QByteArray(width - 2, fill);
        }
        out += right;
        out += "\x1b(B\x1b[m";
    }

    void statusLine(QByteArray &out, int row)
    {
        moveTo(out, row, 1);
        out += "\x1b[1;44;33m[";
        number(out, clock / 60 % 24);
        out += ':';
        number(out, clock % 60);
        out += "]\x1b[37m \xC4\xFA\xD3\xD0\xD0\xC5\xBC\xFE \x1b[36m"; // 您有信件
        text(out, 50);
        out += "\x1b[K";
        ++clock;
    }

    void screen(QByteArray &out)
    {
        if (below(4) == 0)
            out += "\x1b[H\x1b[2J";
        // Every row rewritten in place.
        for (int row = 1; row <= 23; ++row) {
            moveTo(out, row, 1);
            out += "\x1b[K";
            text(out, 40 + below(38));
        }
        // A box over the middle of the screen.
        const int top = 5 + below(8), left = 10 + below(20), width = 30 + below(20);
        boxRow(out, top, left, width, 'l', 'q', 'k');
        for (int r = 1; r <= 4; ++r)
            boxRow(out, top + r, left, width, 'x', ' ', 'x');
        boxRow(out, top + 5, left, width, 'm', 'q', 'j');
        // A list scrolls inside a region: new items come in at its bottom.
        out += "\x1b[4;22r";
        moveTo(out, 22, 1);
        for (int i = 0, n = 2 + below(4); i < n; ++i) {
            out += "\r\n";
            text(out, 60 + below(18));
            out += "\x1b[K";
        }
        out += "\x1b[r";
        statusLine(out, 24);
        // The cursor parked where the BBS waits for a key.
        moveTo(out, 1 + below(23), 1 + below(79));
    }
};

} // namespace trevant::bench
