#include "text/textops.h"

#include "text/rewrite.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace trevant {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The rule x y -> y x for two different bytes x and y. Bytes other than
// these two never take part in a match, so each stretch made only of x and
// y is rewritten on its own, and the loop ends when no x stands before a y:
// the stretch's y bytes, then its x bytes.
//
// With unlessTag, an occurrence right after ">" is deleted instead (x and
// y are not ">" here). That can only happen to a stretch that follows a
// ">" and while the stretch so far is all x: each y then travels left to
// the front, where it and the first x go. Once a y reaches the ">" with no
// x left, it stays, and shields the rest of the stretch from the ">".
//
// One pass, in place: the text only keeps its size or shrinks.
void swapBytes(QByteArray &text, char x, char y, bool unlessTag)
{
    const qsizetype n = text.size();
    if (n < 2)
        return;
    char *d = text.data();
    qsizetype w = 0;
    for (qsizetype i = 0; i < n;) {
        if (d[i] != x && d[i] != y) {
            d[w++] = d[i++];
            continue;
        }
        bool afterTag = unlessTag && w > 0 && d[w - 1] == '>';
        qsizetype xs = 0, ys = 0;
        for (; i < n && (d[i] == x || d[i] == y); ++i) {
            if (d[i] == x)
                ++xs;
            else if (!afterTag)
                ++ys;
            else if (xs > 0)
                --xs;
            else {
                afterTag = false;
                ys = 1;
            }
        }
        std::fill(d + w, d + w + ys, y);
        std::fill(d + w + ys, d + w + ys + xs, x);
        w += ys + xs;
    }
    text.truncate(w);
}

qsizetype limitFor(const QByteArray &text, qsizetype maxSize)
{
    return maxSize < 0 ? GrowthLimit(text.size()) : maxSize;
}

TReplaceStatus replaceLoop(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement,
                           bool unlessTag, qsizetype maxSize)
{
    if (pattern.isEmpty())
        return TReplaceStatus::Done;
    if (pattern.size() == 2 && replacement.size() == 2 && pattern[0] != pattern[1] &&
        replacement[0] == pattern[1] && replacement[1] == pattern[0] &&
        !(unlessTag && (pattern[0] == '>' || pattern[1] == '>'))) {
        swapBytes(text, pattern[0], pattern[1], unlessTag);
        return TReplaceStatus::Done;
    }
    // A replacement holding the pattern would match again forever.
    const bool restart = !replacement.contains(pattern);
    return detail::RewriteAll(
        text, pattern, restart, limitFor(text, maxSize), [&](detail::TGapText &t) -> qsizetype {
            const bool afterTag = unlessTag && t.position() > 0 && t.before() == '>';
            const QByteArrayView ins = afterTag ? QByteArrayView() : replacement;
            if (!t.replace(pattern.size(), ins))
                return -1;
            return ins.size();
        });
}

} // namespace

qsizetype GrowthLimit(qsizetype n)
{
    return 17 * n + (qsizetype(1) << 20);
}

TReplaceStatus ReplaceAll(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement,
                          qsizetype maxSize)
{
    return replaceLoop(text, pattern, replacement, false, maxSize);
}

TReplaceStatus ReplaceAllUnlessTag(QByteArray &text, QByteArrayView pattern,
                                   QByteArrayView replacement, qsizetype maxSize)
{
    return replaceLoop(text, pattern, replacement, true, maxSize);
}

TReplaceStatus ReplaceAllSafe(QByteArray &text, QByteArrayView pattern,
                              QByteArrayView replacement, qsizetype maxSize)
{
    if (pattern.isEmpty())
        return TReplaceStatus::Done;
    maxSize = limitFor(text, maxSize);
    if (!replacement.contains(pattern))
        return ReplaceAll(text, pattern, replacement, maxSize);
    const QByteArrayView marker(ReplaceMarker);
    if (marker.contains(pattern) || replacement.contains(marker)) {
        // Either step of the marker route would loop forever here; with the
        // pattern inside the replacement this is one left-to-right pass.
        return replaceLoop(text, pattern, replacement, false, maxSize);
    }
    const TReplaceStatus first = ReplaceAll(text, pattern, marker, maxSize);
    // The markers go even when the first step stopped early, so that none
    // is left in the text where the size limit allows.
    const TReplaceStatus second = ReplaceAll(text, marker, replacement, maxSize);
    return first != TReplaceStatus::Done ? first : second;
}

void StripAnsi(QByteArray &text)
{
    // Every change shrinks the text: no limit can be reached.
    detail::RewriteAll(text, "\x1b[", true, text.size(), [](detail::TGapText &t) -> qsizetype {
        const char *d = t.rest();
        const qsizetype n = t.restSize();
        qsizetype k = 2;
        while (k < n && !isAsciiLetter(d[k]))
            ++k;
        if (k >= n)
            return -1; // unterminated: it and the rest stay
        const bool toColumn1 = d[k] == 'H' && d[k - 1] == '1';
        const QByteArrayView ins = toColumn1 ? QByteArrayView("\r\n") : QByteArrayView();
        if (!t.replace(k + 1, ins))
            return -1;
        return ins.size();
    });
}

void NormalizeLineEnds(QByteArray &text)
{
    const qsizetype n = text.size();
    qsizetype lfs = 0;
    for (const char c : std::as_const(text))
        lfs += c == '\n';
    if (lfs == 0)
        return;
    QByteArray out;
    out.reserve(n + lfs);
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\n') {
            out.append("\r\n");
            if (i + 1 < n && text[i + 1] == '\r')
                ++i;
        } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            out.append("\r\n");
            ++i;
        } else {
            out.append(c);
        }
    }
    text = std::move(out);
}

void EscapeHtml(QByteArray &text)
{
    qsizetype extra = 0;
    for (char c : std::as_const(text))
        extra += c == '&' ? 4 : (c == '<' || c == '>') ? 3 : 0;
    if (extra == 0)
        return;
    // Filled from the back, so that every byte moves once.
    const qsizetype n = text.size();
    text.resize(n + extra);
    char *d = text.data();
    qsizetype w = n + extra;
    for (qsizetype r = n - 1; r >= 0; --r) {
        const char c = d[r];
        const char *entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (!entity) {
            d[--w] = c;
            continue;
        }
        const qsizetype len = qsizetype(std::strlen(entity));
        w -= len;
        std::memcpy(d + w, entity, size_t(len));
    }
}

} // namespace trevant
