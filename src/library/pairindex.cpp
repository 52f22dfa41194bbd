/*
 * Turns a text into the space-separated pair tokens the full-text index stores, and a search
 * needle into a phrase or prefix query over them; both are folded the same way, so their tokens
 * agree.
 */
#include "library/pairindex.h"

#include <QList>

namespace trevant {

namespace {

constexpr int HexDigits = 6;

void appendHex(QString &out, char32_t c)
{
    static const char digits[] = "0123456789abcdef";
    // Writes exactly six lowercase hex digits, high nibble first, so 0x4E2D gives "004e2d".
    for (int shift = (HexDigits - 1) * 4; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 0xF]);
}

QList<char32_t> codePoints(const QString &folded)
{
    QList<char32_t> cps;
    cps.reserve(folded.size());
    for (char32_t c : folded.toUcs4())
        cps << (c > 0x10FFFF ? 0xFFFD : c);
    return cps;
}

} // namespace

QString FoldForIndex(const QString &text)
{
    return text.toCaseFolded().simplified();
}

QString PairTokens(const QString &text)
{
    const QList<char32_t> cps = codePoints(FoldForIndex(text));
    QString out;
    if (cps.isEmpty())
        return out;
    out.reserve(cps.size() * (2 * HexDigits + 1));
    for (qsizetype i = 0; i < cps.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(' ');
        appendHex(out, cps[i]);
        // The last character is paired with 0, so "ab" gives "000061000062 000062000000".
        appendHex(out, i + 1 < cps.size() ? cps[i + 1] : 0);
    }
    return out;
}

QString PairQuery(const QString &needle)
{
    const QList<char32_t> cps = codePoints(FoldForIndex(needle));
    if (cps.isEmpty())
        return {};
    QString q = QStringLiteral("\"");
    // A single character becomes a quoted prefix: "a" gives "000061" followed by *.
    if (cps.size() == 1) {
        appendHex(q, cps[0]);
        return q + QStringLiteral("\"*");
    }
    for (qsizetype i = 0; i + 1 < cps.size(); ++i) {
        if (i > 0)
            q += QLatin1Char(' ');
        appendHex(q, cps[i]);
        appendHex(q, cps[i + 1]);
    }
    return q + QLatin1Char('"');
}

} // namespace trevant
