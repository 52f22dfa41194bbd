/*
 * Runs the whole-article download as a chain of key presses, each followed by a wait in a nested
 * event loop. btDownloadAllClick opens the article or rewinds it through goToStart, then presses
 * NextPage for as long as the BBS state is a reader state, waiting in WaitScreenReady after each
 * press. DataArrived, the settle timer, the per-page timeout, Abort, Quit and the application's
 * aboutToQuit end a wait, each with its own TWait code. loop and waitingFor are set only while a
 * wait runs, and the callbacks use them to know that one does. finish turns the last code into a
 * status text, hands the capture to the pure-text buffer and the article view, and clears it.
 */
#include "article/download.h"

#include "text/articlepage.h"
#include "article/articleview.h"
#include "text/puretext.h"
#include "text/textops.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>

namespace trevant {

namespace {

constexpr int StatusPanel = 1;

bool isReaderState(int s)
{
    // stUnknown counts as reading, so a screen the watcher could not place does not end the paging
    // loop.
    return s == stMoreBelow || s == stUnknown || s == stReading;
}

} // namespace

TArticleDownload::TArticleDownload(TSessionState &state, TWindowActions &window,
                                   TPureTextBuffer &memo, TArticleView &view, TKeys keys)
    : state(state), w(window), memo(memo), view(view), keys(std::move(keys))
{
    // Ends only a plain wait (no own condition), and only once the screen counts as settled when
    // the timer fires.
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [this] {
        if (loop && !waitingFor && screenSettled())
            loop->exit(wtReady);
    });
    // Gives screenSettled a time base before any data has arrived.
    sinceData.start();
}

TArticleDownload::~TArticleDownload()
{
    // Ends a wait still running, so that its exec() returns.
    if (loop)
        loop->exit(wtAborted);
}

QString TArticleDownload::ProgressText(int page)
{
    return QStringLiteral("下载中… 第 %1 页").arg(page);
}

void TArticleDownload::status(const QString &text)
{
    w.SetStatusText(StatusPanel, text);
}

bool TArticleDownload::screenSettled() const
{
    // A placed screen counts at once; an unknown one counts only after SettleMs without data, e.g.
    // 400 ms after the last block.
    return state.ScreenReady && (state.BBSState != stUnknown || sinceData.elapsed() >= SettleMs);
}

void TArticleDownload::DataArrived()
{
    // Restarting here makes the settle time of an unknown screen count from the last block.
    sinceData.restart();
    if (!loop)
        return;
    if (state.Downloading && state.CaptureCut) {
        loop->exit(wtTooLarge);
        return;
    }
    // A wait with its own condition, such as reaching the article list, ignores ScreenReady and
    // ends only when that condition holds, or on time-out, abort or quit.
    if (waitingFor) {
        if (waitingFor())
            loop->exit(wtReady);
        return;
    }
    // A placed screen ends the wait now; an unknown one restarts the settle countdown; a screen
    // not ready stops it.
    if (state.ScreenReady && state.BBSState != stUnknown)
        loop->exit(wtReady);
    else if (state.ScreenReady)
        settle.start(SettleMs);
    else
        settle.stop();
}

void TArticleDownload::Abort(const QString &reason)
{
    if (!running)
        return;
    // The reason also makes the next WaitScreenReady return wtAborted at once, without waiting.
    abortReason = reason;
    if (loop)
        loop->exit(wtAborted);
}

void TArticleDownload::Quit()
{
    // From now on every wait returns wtQuit before it starts.
    quitting = true;
    if (loop)
        loop->exit(wtQuit);
}

TArticleDownload::TWait TArticleDownload::WaitScreenReady(std::function<bool()> until)
{
    // Checked before any waiting: quitting first, then a condition already met, then a pending
    // abort.
    if (quitting)
        return wtQuit;
    if (until ? until() : screenSettled())
        return wtReady;
    if (!abortReason.isEmpty())
        return wtAborted;
    QEventLoop wait;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &wait, [&wait] { wait.exit(wtTimeout); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &wait,
                     [&wait] { wait.exit(wtQuit); });
    timeout.start(PageTimeoutMs);
    // Only the remaining settle time is waited: with SettleMs 400 and 150 ms since the last data,
    // the timer fires after 250 ms; max keeps it at 0 once that time has passed.
    if (!until && state.ScreenReady)
        settle.start(std::max<qint64>(0, SettleMs - sinceData.elapsed()));
    loop = &wait;
    waitingFor = std::move(until);
    // exec() returns the code passed to exit(), which is cast back to TWait.
    const int result = wait.exec();
    loop = nullptr;
    waitingFor = nullptr;
    settle.stop();
    return TWait(result);
}

TArticleDownload::TWait TArticleDownload::goToStart(bool &partial)
{
    partial = false;
    if (state.BBSState == stArticleEnd) {
        // At the end the reader takes no paging keys: back to the list,
        // where the cursor stays on the article, and in again.
        if (!keys.LeaveArticle || !keys.OpenArticle) {
            // Without both keys the download goes on from the end page and is marked partial.
            partial = true;
            return wtReady;
        }
        status(QStringLiteral("回到文章开头…"));
        keys.LeaveArticle();
        TWait ended = WaitScreenReady([this] { return state.BBSState == stArticleList; });
        if (ended != wtReady)
            return ended;
        // Cleared before the key is sent, so that the wait sees the new screen and not the old
        // one.
        state.ScreenReady = false;
        keys.OpenArticle();
        ended = WaitScreenReady();
        if (ended == wtReady && !state.AtArticleStart)
            partial = true;
        return ended;
    }
    // The reader's "beginning" key; readers that take it as "page up"
    // get there a page at a time.
    for (int i = 0; i < MaxPages && !state.AtArticleStart && keys.FirstPage; ++i) {
        status(QStringLiteral("回到文章开头…"));
        // A top row that stays unchanged after a press means the key goes no further back.
        const QByteArray top = state.TopRow;
        state.ScreenReady = false;
        keys.FirstPage();
        const TWait ended = WaitScreenReady();
        if (ended == wtTimeout) {
            // The BBS does not take the key: go on from the page shown.
            state.ScreenReady = true;
            break;
        }
        if (ended != wtReady)
            return ended;
        // Gone elsewhere, or as far back as the key goes.
        if ((!isReaderState(state.BBSState) && state.BBSState != stArticleEnd) || state.TopRow == top)
            break;
    }
    // Also partial when there is no FirstPage key at all.
    partial = !state.AtArticleStart;
    return wtReady;
}

void TArticleDownload::btDownloadAllClick()
{
    if (running) {
        status(QStringLiteral("正在下载文章全文，请等它结束"));
        return;
    }
    if (!keys.IsConnected || !keys.IsConnected())
        return;
    const int s = state.BBSState;
    if (s != stArticleList && s != stArticleEnd && !isReaderState(s)) {
        status(QStringLiteral("不在文章中，无法下载全文"));
        return;
    }
    // Set before the first wait, so that Abort takes effect during it.
    running = true;
    abortReason.clear();
    quitting = false;

    if (s == stArticleList) {
        state.ScreenReady = false;
        keys.OpenArticle();
    }
    TWait ended = WaitScreenReady();
    bool partial = false;
    if (ended == wtReady && !state.AtArticleStart)
        ended = goToStart(partial);
    if (ended != wtReady) {
        running = false;
        if (ended != wtQuit)
            status(ended == wtAborted ? QStringLiteral("下载中断：") + abortReason
                                      : QStringLiteral("下载中断：等待文章超时"));
        return;
    }
    if (state.BBSState != stArticleEnd && !isReaderState(state.BBSState)) {
        status(QStringLiteral("不在文章中，无法下载全文"));
        running = false;
        return;
    }

    // The page on the screen is the first one captured; the watcher joins
    // every page after it.
    ++state.DownloadSerial;
    state.CaptureText = memo.Text();
    state.CaptureCut = false;
    state.CapturedPages = 1;
    state.Downloading = true;
    // Counts the first page too: with MaxPages 1000 at most 999 NextPage presses are sent before
    // wtCapped.
    int asked = 1;
    while (isReaderState(state.BBSState)) {
        if (!state.Downloading) { // ended elsewhere (a page shown meanwhile)
            ended = wtAborted;
            abortReason = QStringLiteral("另一页面已显示");
            break;
        }
        if (state.CaptureCut) {
            ended = wtTooLarge;
            break;
        }
        if (asked >= MaxPages) {
            ended = wtCapped;
            break;
        }
        ++asked;
        // The number shown is that of the page being asked for.
        status(ProgressText(state.CapturedPages + 1));
        state.ScreenReady = false;
        keys.NextPage();
        ended = WaitScreenReady();
        if (ended != wtReady)
            break;
    }
    // The loop may have left the reader normally after the last page was cut short.
    if (ended == wtReady && state.CaptureCut)
        ended = wtTooLarge;
    finish(ended, partial);
}

void TArticleDownload::finish(TWait ended, bool partial)
{
    running = false;
    if (ended == wtQuit) {
        // For the exit the capture is dropped and nothing is shown.
        state.Downloading = false;
        state.CaptureText.clear();
        return;
    }
    const int pages = state.CapturedPages;
    QString text;
    switch (ended) {
    case wtReady:
        text = partial ? QStringLiteral("下载结束，共 %1 页，但未能回到文章开头，开头部分缺失").arg(pages)
                       : QStringLiteral("下载完成，共 %1 页").arg(pages);
        break;
    case wtAborted:
        text = QStringLiteral("下载中断：%1，已取得 %2 页").arg(abortReason).arg(pages);
        break;
    case wtCapped:
        text = QStringLiteral("下载停止：已达 %1 页上限").arg(MaxPages);
        break;
    case wtTooLarge:
        text = QStringLiteral("下载停止：文章超过 %1，只保留了前 %2 页")
                   .arg(QLocale::c().formattedDataSize(state.CaptureLimit, 0, QLocale::DataSizeTraditionalFormat))
                   .arg(pages);
        break;
    default:
        // Covers wtTimeout: page pages + 1 is the one that did not arrive.
        text = QStringLiteral("下载中断：第 %1 页等待超时，已取得 %2 页").arg(pages + 1).arg(pages);
        break;
    }
    if (partial && ended != wtReady)
        text += QStringLiteral("；未能回到文章开头，开头部分缺失");
    // Only a whole article loads without a lasting status and reaches Downloaded.
    const bool whole = ended == wtReady && !partial;

    // What arrived is kept, also when the download could not finish. Each
    // line ends CR LF, so blank lines stay blank on the page.
    state.HTMLArticle = IsHTMLArticle(state.CaptureText.left(state.CaptureText.size() / 5),
                                      state.HTMLTagList);
    // The HTML test above looks at the first fifth of the raw capture only, before the line ends
    // change; of 10000 bytes, the first 2000.
    NormalizeLineEnds(state.CaptureText);
    memo.SetText(state.CaptureText);
    // Stored with the text, so that btLoadFromMemoClick reuses this decision instead of searching
    // again.
    memo.SetArticleKind(state.HTMLArticle);
    status(text);
    view.ShowArticlePage(state.CaptureText, whole ? QString() : text);
    w.ShowPage(pgHTML);
    if (whole && Downloaded)
        Downloaded(state.CaptureText);
    // The capture buffer is freed once the page and the pure-text copy hold the text.
    state.CaptureText.clear();
    state.Downloading = false;
}

} // namespace trevant
