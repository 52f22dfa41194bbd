#pragma once
// The pure-text page's text as GBK bytes: what the BBS sent, collected
// block by block, raw or without escape sequences. The bytes are the text;
// the page's text box is only a view of them, brought up to date when it is
// shown (or in batches while it is visible), so a long flood costs a byte
// append per block and nothing more.
//
// The buffer keeps the last few megabytes of a long flood (BBS screens
// redraw long before that and start the page over): past MaxBytes the
// oldest half goes, from a line start, so memory stays bounded and a flood
// costs no more per block at its end than at its start.
//
// The view may be edited by the user. It then tells the buffer so
// (ViewEdited), with how many of the buffer's bytes the view showed; the
// edited text replaces those bytes the next time anyone uses the buffer,
// and what arrived after them stays, so every reader sees what the user
// sees and nothing received is lost.

#include "text/articlepage.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <optional>

namespace trevant {

class TPureTextBuffer
{
public:
    static constexpr qsizetype MaxBytes = 8 << 20;

    const QByteArray &Text();
    qsizetype Size();
    void Append(QByteArrayView bytes);
    void SetText(const QByteArray &text);
    void Clear() { SetText({}); }
    // Cuts the text to its first n bytes.
    void Truncate(qsizetype n);

    // Changes other than appends (set, clear, truncate) raise the revision,
    // so a view knows to reload instead of appending the tail.
    uint64_t Revision() const { return revision; }

    // The user edited the view, which showed the first `shownBytes` bytes:
    // readView() gives its text, read at the next use of the buffer, and
    // takes the place of those bytes. The revision is not raised for it,
    // as the view holds that text already.
    void ViewEdited(qsizetype shownBytes, std::function<QByteArray()> readView);

    // True when a browser keyword occurs in the text (as IsHTMLArticle).
    // Only the bytes appended since the last call are searched, so asking
    // after every block stays linear in the text.
    bool HasKeyword(const TKeywordList &keywords);

    // Whether this very text is an HTML article, as decided by whoever put
    // it here (the whole-article download); forgotten at any change.
    void SetArticleKind(bool htmlArticle);
    std::optional<bool> ArticleKind() const { return articleKind; }

private:
    void pullView();

    QByteArray text;
    uint64_t revision = 0;
    std::function<QByteArray()> pendingView;
    qsizetype pendingShown = 0;
    // The keyword scan, how far it got and on which revision.
    std::optional<TKeywordScan> scan;
    qsizetype scannedTo = 0;
    uint64_t scannedRevision = ~uint64_t(0);
    std::optional<bool> articleKind;
};

// Strips escape sequences from captured text: LF CR becomes CR LF (a pair
// right after ">" is dropped), then every escape sequence goes and a cursor
// move to column 1 becomes a line break.
void StripPureText(QByteArray &text);

// Captures blocks without their escape sequences: every escape sequence
// goes (a cursor move to column 1 becomes a line break), then LF CR becomes
// CR LF (a pair right after ">" is dropped). A sequence cut in two by
// the block boundary is held back and joined to the next block, so its
// tail does not show up as text.
class TStrippedCapture
{
public:
    QByteArray Take(QByteArrayView block);
    void Reset() { held.clear(); }

private:
    QByteArray held;
};

} // namespace trevant
