#pragma once
// The whole-article download: pages through a long article by sending the
// BBS the keys a reader would press, while the screen watcher collects what
// arrives into CaptureText, then shows the whole article on the browser
// page and puts its raw text on the pure-text page.
//
// Between keys it waits for the next reader screen in a nested event loop
// that the arriving data wakes, so a page costs the round trip and the
// window stays responsive. The wait also ends when the session closes, when
// the program quits, and after a time-out per page; the number of pages is
// capped, so a BBS that never shows the article's end cannot keep it going.
// A screen the watcher could not place (state 13) counts as arrived only
// once the data has paused for a moment: it is often a page whose status
// line is still on its way, and answering it early would send one key too
// many.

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
        std::function<void()> OpenArticle; // Right arrow: opens the article under the cursor
        std::function<void()> NextPage;    // a typed space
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
    enum TWait { wtQuit = 0, wtReady, wtTimeout, wtAborted, wtCapped };
    TWait WaitScreenReady();
    bool screenSettled() const;
    void finish(int pages, TWait ended);
    void status(const QString &text);

    TSessionState &state;
    TWindowActions &w;
    TPureTextBuffer &memo;
    TArticleView &view;
    TKeys keys;

    bool running = false;
    QEventLoop *loop = nullptr;
    QTimer settle;
    QElapsedTimer sinceData;
    QString abortReason;
    bool quitting = false;
};

} // namespace trevant
