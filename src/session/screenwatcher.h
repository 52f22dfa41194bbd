#pragma once
// The reaction to every block the BBS sends, after the terminal has drawn
// it: screen recognition (recognizer.h), message and mail notices, the
// post-writer handshake, and the capture of the text into the pure-text
// page or, during a whole-article download, into CaptureText.
//
// One block, in this order:
//  D1  blocks of 2 bytes or less are ignored;
//  D2  PageShown and HoverRow reset; a block starting ESC "[4;1" stops here;
//  D3  zero-byte repair of short or zero-holding blocks;
//  D5  recognition (during a download a message line over the reader is
//      cut from the block and recognition goes on below it); a reader's
//      status line ("more below", or the article's end) is cut from the
//      capture; the post editor's screen is named and the call ends;
//  D6  a message or mail while the window is out of sight: beep, tray
//      animation, and the window back when the user wants it (a message
//      line does this too, though recognition stops at it); a notice new
//      on this screen shows in the status bar until the user has seen it,
//      and goes to the desktop;
//  D7  a redraw from the home position empties the pure-text page;
//  D8  the state's text in status panel 2;
//  D9  capture, up to the block's first zero byte; during a download the
//      pages are joined (pagejoin.h), so each line of the article is kept
//      once however the BBS's writes were split, and CaptureText stops at
//      its size limit;
//  D10 the last page of an article holding a browser keyword, read on the
//      terminal page, shows as HTML;
//  D11 ScreenReady: a reader page whose status line came in with this
//      block (states 6 and 7), or a screen that matched nothing (13) and,
//      during a download, brought text of a new page.

#include "session/articledisplay.h"
#include "session/pagejoin.h"
#include "session/recognizer.h"
#include "session/screenkeywords.h"
#include "text/puretext.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace trevant {

struct TSessionState;
class TTermScreen;
class TWindowActions;

class TScreenWatcher
{
public:
    TScreenWatcher(TSessionState &state, TWindowActions &window, TPureTextBuffer &memo,
                   TArticleDisplay &view);

    // The terminal's after-data event: the block as received (len bytes,
    // followed by a zero byte) and the screen it has been drawn on.
    void TerminalAfterDataAvailable(const char *buffer, int len, const TTermScreen &screen);

    // Reads the keyword file of the data folder (at start and on "reload
    // all"). Returns a message for the status bar when the built-in table
    // had to stand in, otherwise an empty string.
    QString LoadKeywords(const QString &appPath);
    TScreenKeywords Keywords = TScreenKeywords::Defaults();

    // The name of the keyword file in the data folder.
    static inline const QString KeywordFileName = QStringLiteral("ScreenKeywords.txt");

    // The session has closed: nothing of the BBS's last screen stands any
    // more (state, notices, the post-writer handshake, a half-received
    // escape sequence).
    void SessionClosed();
    // The user has typed on the terminal with the window in sight: the
    // notices shown are seen.
    void NoticesSeen();

private:
    // D6: the notice, when the window is out of sight.
    void notify();
    // The notices of this screen; those new on it are announced.
    void noticeArrivals(const TScreenRows &rows, bool message);
    // Cuts the status line holding a keyword of `key` from the block or,
    // when it straddles blocks, from the end of the memo; true when found.
    bool cutStatusLine(QByteArray &block, TScreenKey key, QByteArrayView bottomRow, bool leadIn);
    // Where the status line starts in the block, or -1. With a keyword
    // straddling blocks, 0, and `back` the bytes of it in earlier blocks.
    qsizetype statusLineAt(QByteArrayView block, TScreenKey key, QByteArrayView bottomRow,
                           bool leadIn, qsizetype &back) const;
    // D9 during a download; true when a page's status line came in.
    bool captureDownload(QByteArrayView data, const TRecognition &r, const TScreenRows &rows);
    void appendCapture(QByteArrayView bytes);
    // Follows the download and the stripped-capture switch.
    void followModes();

    TSessionState &state;
    TWindowActions &w;
    TPureTextBuffer &memo;
    TArticleDisplay &view;
    TStrippedCapture stripped;
    TPageJoin join;
    bool joining = false;        // the join runs for the present download
    uint32_t joinedSerial = 0;
    bool capturedStripped = false;
    QByteArray rawTail;          // the last bytes received, for a status line split in two
    bool messageOnScreen = false;
    bool mailAnnounced = false;
};

// Cuts a message line drawn over the screen (from the cursor's move to the
// top row before the keyword at pos to the cursor's return, or the end of
// that row) out of a block.
void CutMessageLine(QByteArray &block, qsizetype pos);

// Where the status line holding a keyword at pos begins: before the whole
// run of escape sequences directly preceding it and, with leadIn, also
// before spaces and brackets among them ("ESC[1;44m[阅读文章]").
qsizetype StatusLineStart(QByteArrayView text, qsizetype pos, bool leadIn);

// The zero-byte repair: in a block shorter than 10 bytes, or one whose
// first zero byte stands more than ten bytes before its end, every zero
// byte among the first len-1 bytes and every CR among the first len-2
// becomes a space.
void RepairZeroBytes(QByteArray &block);

} // namespace trevant
