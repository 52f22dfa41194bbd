#pragma once
// Internal to the article folder: the engine behind the in-place text
// operations, which all share one shape: "find the first occurrence of a
// needle from the start of the text, change the text there, repeat".
//
// Done literally, every change moves the whole tail of the text and every
// search starts again at byte 0, which is quadratic. The engine gives the
// same results in linear time:
//  - The text lives in a gap buffer: the bytes left of the cursor, a gap,
//    the bytes right of it. A change at the cursor only touches the gap.
//  - After a change at position p, nothing before p has changed, and the
//    old text had no occurrence starting before p (p was the first). So an
//    occurrence in the new text can only start at p - (needle length - 1)
//    or later: the search goes on from there, not from 0.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace trevant::detail {

// No operation makes a text longer than this (or than the text already
// was): a rule set whose replacements keep creating new matches would
// otherwise grow the text until memory runs out. Real articles stay far
// below it.
constexpr qsizetype MaxRewriteSize = qsizetype(64) << 20;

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
    explicit TGapText(QByteArray &&text)
        : m_buf(std::move(text)), m_limit(std::max(MaxRewriteSize, m_buf.size()))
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
        if (size() - erase + ins.size() > m_limit)
            return false;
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
};

// Runs `change` at every occurrence of needle, in the order the literal
// restart-from-the-start loop would meet them. change(text) is called with
// the cursor at the occurrence; it must change the text there (erase at
// least one byte) and return the number of bytes it inserted, or -1 to end
// the whole operation. With restart false the search goes on after the
// inserted bytes instead (one left-to-right pass, each original occurrence
// changed once).
template <typename Change>
void RewriteAll(QByteArray &text, QByteArrayView needle, bool restart, Change change)
{
    const qsizetype first = findBytes(text.constData(), text.size(), needle);
    if (first < 0)
        return;
    TGapText gap(std::move(text));
    gap.advance(first);
    for (;;) {
        const qsizetype inserted = change(gap);
        if (inserted < 0)
            break;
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
}

} // namespace trevant::detail
