#include "article/download.h"

#include "article/articlepage.h"
#include "article/articleview.h"
#include "article/puretext.h"
#include "article/textops.h"
#include "session/bbsstate.h"
#include "session/sessionstate.h"
#include "session/windowactions.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace trevant {

namespace {

constexpr int StatusPanel = 1;

bool isReaderState(int s)
{
    return s == stMoreBelow || s == stUnknown || s == stReading;
}

} // namespace

TArticleDownload::TArticleDownload(TSessionState &state, TWindowActions &window,
                                   TPureTextBuffer &memo, TArticleView &view, TKeys keys)
    : state(state), w(window), memo(memo), view(view), keys(std::move(keys))
{
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [this] {
        if (loop && screenSettled())
            loop->exit(wtReady);
    });
    sinceData.start();
}

TArticleDownload::~TArticleDownload()
{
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
    return state.ScreenReady && (state.BBSState != stUnknown || sinceData.elapsed() >= SettleMs);
}

void TArticleDownload::DataArrived()
{
    sinceData.restart();
    if (!loop)
        return;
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
    abortReason = reason;
    if (loop)
        loop->exit(wtAborted);
}

void TArticleDownload::Quit()
{
    quitting = true;
    if (loop)
        loop->exit(wtQuit);
}

TArticleDownload::TWait TArticleDownload::WaitScreenReady()
{
    if (quitting)
        return wtQuit;
    if (screenSettled())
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
    if (state.ScreenReady)
        settle.start(std::max<qint64>(0, SettleMs - sinceData.elapsed()));
    loop = &wait;
    const int result = wait.exec();
    loop = nullptr;
    settle.stop();
    return TWait(result);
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
    running = true;
    abortReason.clear();
    quitting = false;

    if (s == stArticleList) {
        state.ScreenReady = false;
        keys.OpenArticle();
    }
    TWait ended = WaitScreenReady();
    if (ended != wtReady) {
        finish(0, ended);
        return;
    }
    if (state.BBSState == stArticleEnd) {
        // A one-page article: it is all on the pure-text page already.
        view.btLoadFromMemoClick();
        w.ShowPage(pgHTML);
        status(QStringLiteral("下载完成，共 1 页"));
        running = false;
        return;
    }
    if (state.BBSState != stMoreBelow && state.BBSState != stReading) {
        status(QStringLiteral("不在文章中，无法下载全文"));
        running = false;
        return;
    }

    state.Downloading = true;
    state.CaptureText.clear();
    int pages = 1;
    while (isReaderState(state.BBSState)) {
        if (!state.Downloading) { // ended elsewhere (a page shown meanwhile)
            ended = wtAborted;
            abortReason = QStringLiteral("另一页面已显示");
            break;
        }
        if (pages >= MaxPages) {
            ended = wtCapped;
            break;
        }
        ++pages;
        status(ProgressText(pages));
        state.ScreenReady = false;
        keys.NextPage();
        ended = WaitScreenReady();
        if (ended != wtReady)
            break;
    }
    finish(pages, ended);
}

void TArticleDownload::finish(int pages, TWait ended)
{
    running = false;
    if (ended == wtQuit) {
        state.Downloading = false;
        state.CaptureText.clear();
        return;
    }
    if (pages == 0) {
        // Nothing was collected: the wait for the first screen failed.
        status(ended == wtAborted ? QStringLiteral("下载中断：") + abortReason
                                  : QStringLiteral("下载中断：等待文章超时"));
        return;
    }
    // What arrived is kept, also when the download could not finish.
    state.HTMLArticle = IsHTMLArticle(state.CaptureText.left(state.CaptureText.size() / 5),
                                      state.HTMLTagList);
    ReplaceAllSafe(state.CaptureText, "\n\r", "\n");
    memo.SetText(state.CaptureText);
    view.ShowArticlePage(state.CaptureText);
    w.ShowPage(pgHTML);
    state.CaptureText.clear();
    state.Downloading = false;

    if (ended == wtReady)
        status(QStringLiteral("下载完成，共 %1 页").arg(pages));
    else if (ended == wtAborted)
        status(QStringLiteral("下载中断：%1，已取得 %2 页").arg(abortReason).arg(pages - 1));
    else if (ended == wtCapped)
        status(QStringLiteral("下载停止：已达 %1 页上限").arg(MaxPages));
    else
        status(QStringLiteral("下载中断：第 %1 页等待超时，已取得 %2 页").arg(pages).arg(pages - 1));
}

} // namespace trevant
