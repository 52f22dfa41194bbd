#pragma once
// Joining the pages of a whole-article download into one text, whatever
// way the BBS's writes are split into received blocks.
//
// A reader shows a long article a screen at a time. Asked for the next
// screen after a "more below" page, a Firebird-family BBS first erases the
// status line ("\r ESC[K"), then either redraws from the home position,
// repeating the previous page's last line as the new page's first, or
// scrolls the screen up with line feeds and writes the new lines below
// what stays. Neither start holds anything of the article but, for the
// redraw, a line the capture has already.
//
// The join reads every captured byte in one of five modes:
//  - Body: the page's text; every byte is kept.
//  - Closed: the page's status line has been cut (ClosePage); what follows
//    it (the rest of the status line, a cursor put back) is dropped up to
//    the start of the next page: a CR, an LF or a cursor placement.
//  - Head: the start of a page; CR, LF, erasures, cursor moves and cursor
//    saves are motion only and are dropped. The first other byte (text, a
//    colour) ends the head: after a move to the top row (a redraw) it
//    starts the first line, otherwise the page's text.
//  - SkipLine: the first line after a redraw, held up to the LF that ends
//    it. It is dropped when it repeats the capture's last line (the usual
//    page join), and its line end with it when the capture ends that line
//    already; when a message was shown over the page before and the
//    line repeats the first line of the page before, the BBS has redrawn
//    that page (taking the key that asked for the next one to put the
//    message away), and the whole page is dropped; any other line is kept.
//  - DropPage: a page drawn again; everything is dropped until its status
//    line closes it.
// An escape sequence cut by a block's end in Closed or Head is held back
// and read with the next block (at most MaxHeld bytes; a longer run is
// not a sequence, and counts as text).
//
// Invariants: the kept bytes of a block are, in order, a subsequence of the
// held bytes and the block; in Body mode exactly the block. Lines are
// compared by their text (escape sequences, CRs and surrounding spaces
// left out).

#include <QByteArray>
#include <QByteArrayView>

namespace trevant {

class TPageJoin
{
public:
    enum TMode { jmBody, jmClosed, jmHead, jmSkipLine, jmDropPage };

    static constexpr qsizetype MaxHeld = 32;
    // A first line longer than this is no screen line: it is kept as text.
    static constexpr qsizetype MaxLine = 4096;

    // Starts a download's join. With pageComplete, the capture so far ends
    // with a complete page whose status line was cut; otherwise its page
    // is still arriving. The capture's first line is the first page's.
    void Start(QByteArrayView captured, bool pageComplete);
    // Back to Body, nothing held (no download).
    void Reset();

    // The bytes of a received block that belong in the capture. `captured`
    // is the capture so far.
    QByteArray Take(QByteArrayView block, QByteArrayView captured);

    // The page's status line has been cut from the capture: the page is
    // complete. False when the page was a redraw of the one before and
    // added nothing.
    bool ClosePage();

    // A message line is showing over the page.
    void MessageShown() { messageOnPage = true; }

    TMode Mode() const { return mode; }
    // Text of a page after the last close has started arriving.
    bool PageStarted() const { return mode == jmBody || mode == jmSkipLine; }
    // How many bytes at the capture's end Take kept as they came, over the
    // blocks read whole in Body; a status line straddling blocks is cut
    // back by at most that much.
    qsizetype KeptTail() const { return keptTail; }

    // A line's text as lines are compared: no escape sequences, CRs or
    // surrounding spaces.
    static QByteArray LineKey(QByteArrayView line);
    // The last line of a text (after its final line end).
    static QByteArrayView LastLine(QByteArrayView text);
    // The size of a cursor placement on the top row (ESC[H, ESC[1;5H ...)
    // at the start of a text; 0 for anything else.
    static qsizetype TopRowMoveSize(QByteArrayView text);

private:
    void decideFirstLine(QByteArray &out, QByteArrayView captured);

    TMode mode = jmBody;
    QByteArray held;       // a sequence cut by the last block's end
    QByteArray firstLine;  // SkipLine: the line so far
    bool redraw = false;   // Head: the cursor went to the top row
    bool dropLf = false, dropCr = false; // Body: the repeated line's line end to come
    bool messageOnPage = false;
    QByteArray pageFirstKey; // the first line of the page last captured
    qsizetype keptTail = 0;
};

} // namespace trevant
