#pragma once
// The whole-article download: pages through a long article by sending the
// BBS the keys a reader would press, while the screen watcher collects what
// arrives into CaptureText and joins the pages, then shows the whole
// article on the browser page and puts its raw text on the pure-text page.
//
// It always starts from the article's first page: from the article list it
// opens the article; on a later page it presses the reader's "beginning"
// key (the screen-keyword file's first-page-key) until the article's header
// shows; at the article's end it leaves the article and opens it again.
// Where the beginning cannot be reached, what it gets is said to be
// partial, never complete.
//
// Between keys it waits for the next reader screen in a nested event loop
// that the arriving data wakes, so a page costs the round trip and the
// window stays responsive. The wait also ends when the session closes, when
// the program quits, and after a time-out per page; the number of pages is
// capped, and so is the article's size (CaptureText's limit), so a BBS that
// never shows the article's end cannot keep it going. A screen the watcher
// could not place (state 13) counts as arrived only once the data has
// paused for a moment: it is often a page whose status line is still on
// its way, and answering it early would send one key too many.
//
// However it ends, the pages that arrived are shown and kept; a download
// that did not get the whole article says why in status panel 1, and the
// browser's "Document Complete" does not replace that.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

class QEventLoop;

namespace trevant {

struct TSessionState;
class TArticleView;
class TPureTextBuffer;
class TWindowActions;

class TArticleDownload
{
public:
    // How the download reaches the BBS.
    struct TKeys {
        std::function<bool()> IsConnected;
        std::function<void()> OpenArticle;  // Right arrow: opens the article under the cursor
        std::function<void()> NextPage;     // a typed space
        std::function<void()> FirstPage;    // the reader's "beginning" key
        std::function<void()> LeaveArticle; // Left arrow: back to the article list
    };

    TArticleDownload(TSessionState &state, TWindowActions &window, TPureTextBuffer &memo,
                     TArticleView &view, TKeys keys);
    ~TArticleDownload();

    // The tool button, the menu item and the terminal's context menu item.
    void btDownloadAllClick();
    bool Running() const { return running; }

    // Every received block, after the screen watcher has seen it.
    void DataArrived();
    // Ends a running download at once (the session closed): what was
    // captured so far is shown and kept, with the reason in the status bar.
    void Abort(const QString &reason);
    // Ends a running download for the program's exit: nothing more is shown.
    void Quit();

    int PageTimeoutMs = 15000;
    int SettleMs = 400;
    int MaxPages = 1000;

    // The texts the download shows in status panel 1.
    static QString ProgressText(int page);

private:
    enum TWait { wtQuit = 0, wtReady, wtTimeout, wtAborted, wtCapped, wtTooLarge };
    // Waits for a reader screen (ScreenReady), or for `until` when given.
    TWait WaitScreenReady(std::function<bool()> until = {});
    bool screenSettled() const;
    // Brings the reader to the article's first page; `partial` when that
    // could not be done and the download goes on from where it is.
    TWait goToStart(bool &partial);
    void finish(TWait ended, bool partial);
    void status(const QString &text);

    TSessionState &state;
    TWindowActions &w;
    TPureTextBuffer &memo;
    TArticleView &view;
    TKeys keys;

    bool running = false;
    QEventLoop *loop = nullptr;
    std::function<bool()> waitingFor; // the present wait's own condition
    QTimer settle;
    QElapsedTimer sinceData;
    QString abortReason;
    bool quitting = false;
};

} // namespace trevant
