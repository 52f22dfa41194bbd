/*
 * Implements the article text operations on the RewriteAll engine. Each operation passes a
 * callback that erases the match at the cursor, inserts its bytes and returns how many, or returns
 * -1 to stop when the size limit refuses a change. ReplaceAllSafe builds on ReplaceAll, routing
 * through ReplaceMarker.
 */
#include "article/textops.h"

#include "article/rewrite.h"

namespace trevant {

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void replaceLoop(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement,
                 bool unlessTag)
{
    if (pattern.isEmpty())
        return;
    // A replacement holding the pattern would match again forever.
    const bool restart = !replacement.contains(pattern);
    detail::RewriteAll(text, pattern, restart, [&](detail::TGapText &t) -> qsizetype {
        // The '>' may be a byte that an earlier replacement inserted, since the cursor backs up
        // before each new search.
        const bool afterTag = unlessTag && t.position() > 0 && t.before() == '>';
        const QByteArrayView ins = afterTag ? QByteArrayView() : replacement;
        if (!t.replace(pattern.size(), ins))
            return -1;
        return ins.size();
    });
}

} // namespace

void ReplaceAll(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement)
{
    replaceLoop(text, pattern, replacement, false);
}

void ReplaceAllUnlessTag(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement)
{
    replaceLoop(text, pattern, replacement, true);
}

void ReplaceAllSafe(QByteArray &text, QByteArrayView pattern, QByteArrayView replacement)
{
    if (pattern.isEmpty())
        return;
    // Without the pattern inside the replacement, the plain restart loop already ends, so no
    // marker is needed.
    if (!replacement.contains(pattern)) {
        ReplaceAll(text, pattern, replacement);
        return;
    }
    const QByteArrayView marker(ReplaceMarker);
    if (marker.contains(pattern) || replacement.contains(marker)) {
        // Either step of the marker route would loop forever here.
        replaceLoop(text, pattern, replacement, false); // one pass (replacement holds pattern)
        return;
    }
    ReplaceAll(text, pattern, marker);
    ReplaceAll(text, marker, replacement);
}

void StripAnsi(QByteArray &text)
{
    detail::RewriteAll(text, "\x1b[", true, [](detail::TGapText &t) -> qsizetype {
        const char *d = t.rest();
        const qsizetype n = t.restSize();
        // Offsets 0 and 1 hold ESC and '['. The loop stops k on the closing letter, so k+1 bytes
        // are erased: "\x1b[1H" gives k=3, erases 4 bytes and inserts CR LF.
        qsizetype k = 2;
        while (k < n && !isAsciiLetter(d[k]))
            ++k;
        if (k >= n)
            return -1; // unterminated: it and the rest stay
        // For "\x1b[H", k is 2 and d[1] is '[', so a bare H is deleted rather than turned into CR
        // LF.
        const bool toColumn1 = d[k] == 'H' && d[k - 1] == '1';
        const QByteArrayView ins = toColumn1 ? QByteArrayView("\r\n") : QByteArrayView();
        if (!t.replace(k + 1, ins))
            return -1;
        return ins.size();
    });
}

} // namespace trevant
