/*
 * Measures, cuts and cleans screen lines held as GBK bytes. csiLength() recognises an ESC [ ...
 * final-byte sequence of at most MaxEscape bytes; unitLength() builds on it to split a line into
 * units (an escape, a two-byte GBK character or a single byte). The width functions count a unit's
 * bytes as its columns and give escapes zero, and fitWidth(), padTo() and wrapLine() cut only
 * between units, so a character or escape is never split. cleanLine() keeps only printable text
 * and colour escapes.
 */
#include "demobbs/text.h"

#include "terminal/gbk.h"

#include <QList>

namespace trevant::demobbs {

namespace {

constexpr char Esc = '\x1b';
constexpr int MaxEscape = 32;

// Length of the CSI sequence at i, or 0 when the bytes there do not form
// one within MaxEscape bytes.
qsizetype csiLength(const QByteArray &s, qsizetype i)
{
    // The length counts from the ESC: "\x1b[1;31m" returns 7, found when j reaches the 'm' at i +
    // 6.
    if (i + 1 >= s.size() || s[i] != Esc || s[i + 1] != '[')
        return 0;
    // The limit j - i < MaxEscape caps a sequence at 32 bytes, so an unterminated one cannot
    // swallow the rest of the line.
    for (qsizetype j = i + 2; j < s.size() && j - i < MaxEscape; ++j) {
        const auto b = static_cast<unsigned char>(s[j]);
        if (b >= 0x40 && b <= 0x7e)
            return j - i + 1;
        // A control or non-ASCII byte before the final byte means this is not a sequence, and the
        // ESC then counts as a single byte.
        if (b < 0x20 || b >= 0x7f)
            return 0;
    }
    return 0;
}

} // namespace

QByteArray toGbk(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

QByteArray operator""_gbk(const char *utf8, size_t length)
{
    return gbk::encode(QString::fromUtf8(utf8, qsizetype(length)));
}

QByteArray toGbk(const QString &text)
{
    return gbk::encode(text);
}

bool isGbkPair(unsigned char lead, unsigned char trail)
{
    // A lead byte outside 0x81..0xfe, or a pair the decoder maps to U+FFFD, is not counted as a
    // GBK character.
    return lead >= 0x81 && lead <= 0xfe && gbk::decodePair(lead, trail) != QChar(0xFFFD);
}

bool isEscapeAt(const QByteArray &s, qsizetype i)
{
    return csiLength(s, i) > 0;
}

qsizetype unitLength(const QByteArray &s, qsizetype i)
{
    if (i >= s.size())
        return 0;
    if (const qsizetype n = csiLength(s, i))
        return n;
    const auto b = static_cast<unsigned char>(s[i]);
    // The trail byte is only checked to be 0x40 or above, not decoded, so a lead byte with no
    // following byte (at the end of s) is a one-byte unit.
    if (b >= 0x81 && b <= 0xfe && i + 1 < s.size()
        && static_cast<unsigned char>(s[i + 1]) >= 0x40)
        return 2;
    return 1;
}

int displayWidth(const QByteArray &s)
{
    int width = 0;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = unitLength(s, i);
        // An escape's bytes are skipped without columns; every other unit adds its byte count, so
        // a GBK pair takes two columns.
        if (!isEscapeAt(s, i))
            width += int(n);
        i += n;
    }
    return width;
}

QByteArray fitWidth(const QByteArray &s, int width)
{
    int used = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype n = unitLength(s, i);
        const int w = isEscapeAt(s, i) ? 0 : int(n);
        // A unit that would pass width stops the cut, so a GBK pair that needs two columns when
        // one is left is left out and the result is one column short; zero-width escapes right
        // after the limit are still included.
        if (used + w > width)
            break;
        used += w;
        i += n;
    }
    return s.left(i);
}

QByteArray padTo(const QByteArray &s, int width)
{
    QByteArray out = fitWidth(s, width);
    const int w = displayWidth(out);
    // Fills the column that a GBK character too wide for fitWidth leaves free, so the result is
    // always exactly width columns when width is not negative.
    if (w < width)
        out.append(QByteArray(width - w, ' '));
    return out;
}

QList<QByteArray> wrapLine(const QByteArray &s, int width)
{
    QList<QByteArray> pieces;
    QByteArray rest = s;
    // Each pass cuts the widest head that fits and continues with the rest; the last piece, even
    // if empty, is always appended, so the list is never empty.
    while (displayWidth(rest) > width) {
        QByteArray head = fitWidth(rest, width);
        // Taking one unit when nothing fits makes sure each pass removes at least one unit.
        if (head.isEmpty()) // a unit wider than the line: cannot happen for width >= 2
            head = rest.left(unitLength(rest, 0));
        pieces << head;
        rest = rest.mid(head.size());
    }
    pieces << rest;
    return pieces;
}

QByteArray justified(qint64 n, int width)
{
    // rightJustified does not truncate by default, so a number wider than width comes back whole.
    return QByteArray::number(n).rightJustified(width, ' ');
}

QByteArray moveTo(int row, int col)
{
    // The terminal numbers from 1, so moveTo(0, 0) gives ESC [ 1 ; 1 H.
    return "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(col + 1) + 'H';
}

QByteArray cleanLine(const QByteArray &line)
{
    QByteArray out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size();) {
        if (line[i] == Esc) {
            const qsizetype n = csiLength(line, i);
            // Only CSI sequences that end in 'm' and have only digits and ';' between '[' and 'm'
            // are kept; "\x1b[1;31m" stays, "\x1b[2J" is dropped.
            bool colour = n > 0 && line[i + n - 1] == 'm';
            for (qsizetype j = i + 2; colour && j < i + n - 1; ++j)
                colour = (line[j] >= '0' && line[j] <= '9') || line[j] == ';';
            if (colour)
                out.append(line.mid(i, n));
            // A whole recognised sequence is skipped; a lone ESC drops only itself, so the bytes
            // after it are checked as text.
            i += n > 0 ? n : 1;
            continue;
        }
        const auto b = static_cast<unsigned char>(line[i]);
        // A tab is replaced by four spaces; bytes below 0x20 and 0x7f are dropped, while bytes
        // from 0x80 up are kept as GBK.
        if (b == '\t')
            out.append("    ");
        else if (b >= 0x20 && b != 0x7f)
            out.append(char(b));
        ++i;
    }
    return out;
}

} // namespace trevant::demobbs
