#include "article/puretext.h"

#include "article/textops.h"

#include <algorithm>
#include <utility>

namespace trevant {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

void TPureTextBuffer::pullView()
{
    if (!pendingView)
        return;
    auto read = std::exchange(pendingView, nullptr);
    text = read();
    // The keyword scan starts over on the edited text.
    scannedRevision = ~uint64_t(0);
}

const QByteArray &TPureTextBuffer::Text()
{
    pullView();
    return text;
}

qsizetype TPureTextBuffer::Size()
{
    pullView();
    return text.size();
}

void TPureTextBuffer::Append(QByteArrayView bytes)
{
    pullView();
    text.append(bytes);
    if (text.size() <= MaxBytes)
        return;
    qsizetype cut = text.size() - MaxBytes / 2;
    const qsizetype lineEnd = text.indexOf('\n', cut);
    if (lineEnd >= 0 && lineEnd < cut + 4096)
        cut = lineEnd + 1;
    text.remove(0, cut);
    ++revision;
}

void TPureTextBuffer::SetText(const QByteArray &t)
{
    pendingView = nullptr;
    text = t;
    ++revision;
}

void TPureTextBuffer::Truncate(qsizetype n)
{
    pullView();
    if (n < 0 || n >= text.size())
        return;
    text.truncate(n);
    ++revision;
}

void TPureTextBuffer::ViewEdited(std::function<QByteArray()> readView)
{
    pendingView = std::move(readView);
}

bool TPureTextBuffer::HasKeyword(const TKeywordList &keywords)
{
    pullView();
    if (scannedRevision != revision || scannedWith != keywords || scannedTo > text.size()) {
        scannedRevision = revision;
        scannedWith = keywords;
        scannedTo = 0;
        found = false;
    }
    if (found || scannedTo == text.size())
        return found;
    qsizetype longest = 0;
    for (const QByteArray &k : keywords)
        longest = std::max(longest, k.size());
    // Search the new bytes and enough before them to catch a keyword that
    // straddles the old end.
    const qsizetype from = std::max<qsizetype>(0, scannedTo - std::max<qsizetype>(0, longest - 1));
    found = IsHTMLArticle(text.sliced(from), keywords);
    scannedTo = text.size();
    return found;
}

void StripPureText(QByteArray &text)
{
    ReplaceAllUnlessTag(text, "\n\r", "\r\n");
    StripAnsi(text);
}

QByteArray TStrippedCapture::Take(QByteArrayView block)
{
    QByteArray t = held + QByteArray(block.data(), block.size());
    held.clear();
    // An ESC "[" near the end with no letter after it is a sequence still
    // arriving; a long letterless run after it is text, not a sequence.
    constexpr qsizetype MaxHeld = 32;
    const qsizetype esc = t.lastIndexOf('\x1b');
    if (esc >= 0 && t.size() - esc <= MaxHeld
        && (esc + 1 == t.size() || t[esc + 1] == '[')
        && std::none_of(t.cbegin() + esc + 1, t.cend(), isLetter)) {
        held = t.mid(esc);
        t.truncate(esc);
    }
    StripAnsi(t);
    ReplaceAllUnlessTag(t, "\n\r", "\r\n");
    return t;
}

} // namespace trevant
