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
//  D4  during a download, on the page after a "more below" screen, the
//      redraw that starts the page (up to its first LF CR) is dropped;
//  D5  recognition; a reader's status line is cut from the capture;
//  D6  a message or mail while the window is out of sight: beep, tray
//      animation, and the window back when the user wants it (a message
//      line does this too, though recognition stops at it);
//  D7  a redraw from the home position empties the pure-text page;
//  D8  the state's text in status panel 2;
//  D9  capture, up to the block's first zero byte;
//  D10 the last page of an article holding a browser keyword, read on the
//      terminal page, shows as HTML;
//  D11 ScreenReady for the reader's screens (states 6, 7 and 13).

#include "session/recognizer.h"
#include "session/screenkeywords.h"
#include "article/puretext.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace trevant {

struct TSessionState;
class TArticleView;
class TTermScreen;
class TWindowActions;

class TScreenWatcher
{
public:
    TScreenWatcher(TSessionState &state, TWindowActions &window, TPureTextBuffer &memo,
                   TArticleView &view);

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

private:
    // D6: the notice, when the window is out of sight.
    void notify();
    void cutStatusLine(QByteArray &block, TScreenKey key, QByteArrayView bottomRow, bool leadIn);

    TSessionState &state;
    TWindowActions &w;
    TPureTextBuffer &memo;
    TArticleView &view;
    TStrippedCapture stripped;
};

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
