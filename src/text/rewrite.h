#pragma once
// Internal to the article folder: the engine behind the in-place text
// operations, which all share one shape: "find the first occurrence of a
// needle from the start of the text, change the text there, repeat".
//
// Done literally, every change moves the whole tail of the text and every
// search starts again at byte 0, which is quadratic. The engine gives the
// same results without that cost:
//  - The text lives in a gap buffer: the bytes left of the cursor, a gap,
//    the bytes right of it. A change at the cursor only touches the gap.
//  - After a change at position p, nothing before p has changed, and the
//    old text had no occurrence starting before p (p was the first). So an
//    occurrence in the new text can only start at p - (needle length - 1)
//    or later: the search goes on from there, not from 0.
// That is linear unless each change completes a new occurrence to its left
// again and again (a rule that moves bytes leftwards, like "ab" -> "ba" on
// "aaa...b"): the number of changes itself then grows with the square of
// the text. Only changes that keep the text's size can pile up like that:
// a change that shrinks the text removes at least one byte of it, and one
// that grows it adds one towards the size limit. So two bounds keep every
// operation linear whatever the input:
//  - a size limit: a change that would make the text longer is not made,
//    and the operation ends there (TReplaceStatus::SizeLimit);
//  - a limit on size-keeping changes, a small multiple of the text's size:
//    once reached, the operation finishes in one left-to-right pass from
//    where it stands, each remaining occurrence changed once
//    (TReplaceStatus::WorkLimit).
// Callers that know a shortcut for a rule of that kind (textops.cpp has
// one for two swapped bytes) take it before coming here.

#include "text/textops.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace trevant::detail {

// Size-keeping changes allowed for a text of n bytes: every occurrence
// in the text twice over, and a margin for small texts. The literal loop
// on a crafted 40 KB text would need hundreds of millions.
inline qsizetype sameSizeChangeLimit(qsizetype n)
{
    return 2 * n + (qsizetype(1) << 20);
}

// First occurrence of needle (not empty) in hay[0, hayLen), or -1.
inline qsizetype findBytes(const char *hay, qsizetype hayLen, QByteArrayView needle)
{
    const qsizetype m = needle.size();
    if (hayLen < m)
        return -1;
    const char first = needle[0];
    const char *p = hay;
    const char *const last = hay + hayLen - m; // last possible start
    while (p <= last) {
        p = static_cast<const char *>(std::memchr(p, first, size_t(last - p + 1)));
        if (!p)
            return -1;
        if (std::memcmp(p + 1, needle.data() + 1, size_t(m - 1)) == 0)
            return p - hay;
        ++p;
    }
    return -1;
}

class TGapText
{
public:
    // maxSize: the longest the text may become (at least its present size).
    TGapText(QByteArray &&text, qsizetype maxSize)
        : m_buf(std::move(text)), m_limit(std::max(maxSize, m_buf.size()))
    {
        m_data = m_buf.data();
    }

    // Bytes left of the cursor: the cursor's position in the text.
    qsizetype position() const { return m_left; }
    // The byte just left of the cursor; position() must be > 0.
    char before() const { return m_data[m_left - 1]; }
    // The text from the cursor on.
    const char *rest() const { return m_data + m_right; }
    qsizetype restSize() const { return m_buf.size() - m_right; }
    qsizetype size() const { return m_left + restSize(); }
    // True once a replace() was refused for the size limit.
    bool limitHit() const { return m_limitHit; }

    // Moves the cursor n bytes right (n <= restSize()).
    void advance(qsizetype n)
    {
        if (m_left != m_right)
            std::memmove(m_data + m_left, m_data + m_right, size_t(n));
        m_left += n;
        m_right += n;
    }
    // Moves the cursor n bytes left (n <= position()).
    void retreat(qsizetype n)
    {
        m_left -= n;
        m_right -= n;
        if (m_left != m_right)
            std::memmove(m_data + m_right, m_data + m_left, size_t(n));
    }
    // Replaces the erase bytes right of the cursor by ins; the cursor stays
    // before ins. Returns false, changing nothing, when the text would
    // outgrow its limit.
    bool replace(qsizetype erase, QByteArrayView ins)
    {
        if (size() - erase + ins.size() > m_limit) {
            m_limitHit = true;
            return false;
        }
        m_right += erase;
        if (ins.size() > m_right - m_left)
            grow(ins.size());
        m_right -= ins.size();
        if (!ins.isEmpty())
            std::memcpy(m_data + m_right, ins.data(), size_t(ins.size()));
        return true;
    }

    // The finished text; it keeps the buffer's capacity.
    QByteArray take()
    {
        advance(restSize());
        m_buf.truncate(m_left);
        return std::move(m_buf);
    }

private:
    // Makes the gap at least need bytes wide. Spare capacity of the buffer
    // is used first, so that a caller who reserved room (the page builder
    // does, once for all its passes) pays no new allocation; otherwise the
    // buffer is replaced by one with ample room, which the text keeps for
    // the operations that follow.
    void grow(qsizetype need)
    {
        const qsizetype rest = restSize();
        const qsizetype used = m_left + rest;
        if (m_buf.capacity() - used >= need) {
            m_buf.resize(m_buf.capacity());
            m_data = m_buf.data();
            std::memmove(m_data + m_buf.size() - rest, m_data + m_right, size_t(rest));
            m_right = m_buf.size() - rest;
            return;
        }
        const qsizetype gap = need + std::max<qsizetype>(used / 2, 256);
        QByteArray bigger(used + gap, Qt::Uninitialized);
        char *d = bigger.data();
        std::memcpy(d, m_data, size_t(m_left));
        std::memcpy(d + m_left + gap, m_data + m_right, size_t(rest));
        m_right = m_left + gap;
        m_buf = std::move(bigger);
        m_data = d;
    }

    QByteArray m_buf;
    char *m_data = nullptr;
    qsizetype m_left = 0;
    qsizetype m_right = 0;
    qsizetype m_limit;
    bool m_limitHit = false;
};

// Runs `change` at every occurrence of needle, in the order the literal
// restart-from-the-start loop would meet them. change(text) is called with
// the cursor at the occurrence; it must change the text there (erase at
// least one byte) and return the number of bytes it inserted, or -1 to end
// the whole operation. With restart false the search goes on after the
// inserted bytes instead (one left-to-right pass, each original occurrence
// changed once). maxSize is the size limit.
template <typename Change>
TReplaceStatus RewriteAll(QByteArray &text, QByteArrayView needle, bool restart,
                          qsizetype maxSize, Change change)
{
    const qsizetype first = findBytes(text.constData(), text.size(), needle);
    if (first < 0)
        return TReplaceStatus::Done;
    TGapText gap(std::move(text), maxSize);
    qsizetype sameSizeLeft = sameSizeChangeLimit(gap.size());
    // Shrinking and growing changes are bounded by the text and the size
    // limit; this bound only matters for the deletions of
    // ReplaceAllUnlessTag, which can alternate with growing replacements.
    qsizetype changesLeft = sameSizeChangeLimit(std::max(maxSize, gap.size()));
    bool changeLimitHit = false;
    gap.advance(first);
    for (;;) {
        const qsizetype sizeBefore = gap.size();
        const qsizetype inserted = change(gap);
        if (inserted < 0)
            break;
        if (restart && ((gap.size() == sizeBefore && --sameSizeLeft < 0) || --changesLeft < 0)) {
            restart = false;
            changeLimitHit = true;
        }
        if (restart)
            gap.retreat(std::min(needle.size() - 1, gap.position()));
        else
            gap.advance(inserted);
        const qsizetype next = findBytes(gap.rest(), gap.restSize(), needle);
        if (next < 0)
            break;
        gap.advance(next);
    }
    text = gap.take();
    if (gap.limitHit())
        return TReplaceStatus::SizeLimit;
    return changeLimitHit ? TReplaceStatus::WorkLimit : TReplaceStatus::Done;
}

} // namespace trevant::detail
