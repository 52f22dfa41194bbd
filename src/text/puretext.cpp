/*
 * Keeps the pure-text page's bytes in step with an editable view lazily: every reader and writer
 * except SetText first calls pullView, which splices the user's edited text over the bytes the
 * view showed. Append trims the oldest half once past MaxBytes, raising the revision only then.
 * HasKeyword feeds a kept TKeywordScan just the bytes added since its last call.
 * TStrippedCapture::Take holds back an escape sequence cut off by a block's end.
 */
#include "text/puretext.h"

#include "text/textops.h"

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
    // Cleared before read() runs, so one edit is pulled in once.
    auto read = std::exchange(pendingView, nullptr);
    // The user's text in place of what the view showed; what arrived
    // since stays after it.
    const QByteArray after = text.mid(std::min(pendingShown, text.size()));
    text = read() + after;
    articleKind.reset();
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
    if (bytes.isEmpty())
        return;
    articleKind.reset();
    text.append(bytes);
    if (text.size() <= MaxBytes)
        return;
    // At 9 MiB, cut is 9 - 4 = 5 MiB, leaving 4 MiB; a LF within the next 4096 bytes moves the cut
    // just past it, so the text starts at a line.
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
    articleKind.reset();
    ++revision;
}

void TPureTextBuffer::Truncate(qsizetype n)
{
    pullView();
    if (n < 0 || n >= text.size())
        return;
    text.truncate(n);
    articleKind.reset();
    ++revision;
}

void TPureTextBuffer::ViewEdited(qsizetype shownBytes, std::function<QByteArray()> readView)
{
    // Later edits before a pull keep the first count, as the buffer's bytes have not changed
    // since.
    if (!pendingView)
        pendingShown = shownBytes;
    pendingView = std::move(readView);
}

void TPureTextBuffer::SetArticleKind(bool htmlArticle)
{
    pullView();
    articleKind = htmlArticle;
}

bool TPureTextBuffer::HasKeyword(const TKeywordList &keywords)
{
    pullView();
    // Any change other than an append invalidates how far the scan got, so it starts over at byte
    // 0.
    if (!scan || scannedRevision != revision || scan->Keywords() != keywords
        || scannedTo > text.size()) {
        scan.emplace(keywords);
        scannedRevision = revision;
        scannedTo = 0;
    }
    if (scannedTo < text.size()) {
        scan->Feed(QByteArrayView(text).sliced(scannedTo));
        scannedTo = text.size();
    }
    return scan->Found();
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
    // Held only when no ASCII letter follows: "ESC[1;3" is held, "ESC[0m" is complete and
    // stripped.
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
