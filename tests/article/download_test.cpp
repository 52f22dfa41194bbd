// The whole-article download against a scripted BBS on loopback: numbered
// articles of several page lengths, a BBS that goes silent, one that hangs
// up, one whose article never ends, the states where nothing can be
// downloaded, and the recorded walk through a real BBS.

#include "bbsrig.h"

#include "session/bbsstate.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <numeric>

using namespace trevant;
using namespace trevant::test;

namespace {

QList<int> oneTo(int n)
{
    QList<int> l(n);
    std::iota(l.begin(), l.end(), 1);
    return l;
}

const QByteArray MoreBelow = "\xCF\xC2\xC3\xE6\xBB\xB9\xD3\xD0\xE0\xB8"; // 下面还有喔
const QByteArray ArticleEnd = "\xD4\xC4\xB6\xC1\xCE\xC4\xD5\xC2";       // 阅读文章
const QByteArray ArticleList = "\x1b[H\x1b[J\xB0\xE6\xD6\xF7: SYSOP\n\r> 1 article"; // 版主

// A BBS showing an article list; Right opens the article, each space turns
// a page. `answer` decides what a page request gets: true sends the page.
struct Reader {
    ScriptedBbs bbs;
    DownloadRig rig;
    NumberedArticle article;
    int page = 0;        // the page last sent
    int spaces = 0;
    std::function<bool(int page)> answer = [](int) { return true; };
    // Sends a page in two writes, the second after a pause, split this
    // many bytes before the page's end (0: one write).
    int splitBeforeEnd = 0;
    QObject guard; // ends the pending second writes with the reader

    explicit Reader(NumberedArticle a) : article(a)
    {
        bbs.OnConnect = [this] { bbs.send(ArticleList); };
        bbs.OnKeys = [this](const QByteArray &keys) {
            for (char c : keys) {
                if (c == 'C' || (c == ' ' && page > 0)) {
                    spaces += c == ' ';
                    if (answer(page + 1))
                        sendPage(++page);
                }
            }
        };
        rig.download.PageTimeoutMs = 2000;
        EXPECT_TRUE(rig.connect(bbs));
        EXPECT_TRUE(waitUntil([this] { return rig.state.BBSState == stArticleList; }));
    }
    void sendPage(int k)
    {
        const QByteArray p = article.page(std::min(k, article.pageCount()));
        if (splitBeforeEnd <= 0) {
            bbs.send(p);
            return;
        }
        bbs.send(p.left(p.size() - splitBeforeEnd));
        QTimer::singleShot(60, &guard, [this, rest = p.right(splitBeforeEnd)] { bbs.send(rest); });
    }
    QByteArray pageText() { return rig.memo.Text(); }
};

} // namespace

TEST(DownloadTest, NumberedArticlesOfSeveralPageLengths)
{
    struct Case {
        const char *name;
        int lines, padding, splitBeforeEnd;
    } cases[] = {
        {"one screen more", 30, 0, 0},
        {"five pages", 100, 0, 0},
        // 4-5 kB pages reach the program in several blocks.
        {"long pages", 70, 40, 0},
        // The status line's keyword arrives split over two writes.
        {"split status line", 70, 0, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(NumberedArticle{c.lines, c.padding});
        r.splitBeforeEnd = c.splitBeforeEnd;
        r.rig.download.btDownloadAllClick();

        EXPECT_EQ(r.bbs.received.count("\x1b[C"), 1);
        EXPECT_EQ(r.spaces, r.article.pageCount() - 1);
        EXPECT_FALSE(r.rig.state.Downloading);
        EXPECT_TRUE(r.rig.state.CaptureText.isEmpty());
        EXPECT_EQ(r.rig.window.page, pgHTML);
        EXPECT_EQ(r.rig.window.status[1],
                  QStringLiteral("下载完成，共 %1 页").arg(r.article.pageCount()));
        // Every line once, in order, and no status line.
        const QByteArray text = r.pageText();
        EXPECT_EQ(lineNumbers(text), oneTo(c.lines));
        EXPECT_FALSE(text.contains(MoreBelow));
        EXPECT_FALSE(text.contains(ArticleEnd));
        ASSERT_EQ(r.rig.loadedPages.size(), 1);
        EXPECT_EQ(lineNumbers(r.rig.loadedPages[0]), oneTo(c.lines));
    }
}

TEST(DownloadTest, SilentBbsTimesOutAndKeepsWhatArrived)
{
    Reader r(NumberedArticle{100, 0});
    r.answer = [](int page) { return page <= 3; };
    r.rig.download.PageTimeoutMs = 300;
    r.rig.download.btDownloadAllClick();
    EXPECT_FALSE(r.rig.download.Running());
    EXPECT_FALSE(r.rig.state.Downloading);
    EXPECT_EQ(r.rig.window.status[1], QStringLiteral("下载中断：第 4 页等待超时，已取得 3 页"));
    EXPECT_EQ(lineNumbers(r.pageText()), oneTo(63));
    EXPECT_EQ(r.rig.window.page, pgHTML);
}

TEST(DownloadTest, BbsHangingUpEndsTheDownload)
{
    Reader r(NumberedArticle{100, 0});
    r.answer = [&r](int page) {
        if (page == 3)
            r.bbs.close();
        return page < 3;
    };
    r.rig.download.PageTimeoutMs = 10000; // the hang-up, not the time-out, ends it
    QElapsedTimer clock;
    clock.start();
    r.rig.download.btDownloadAllClick();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(r.rig.state.Downloading);
    EXPECT_TRUE(r.rig.window.status[1].startsWith(QStringLiteral("下载中断：连线已断开")));
    EXPECT_EQ(lineNumbers(r.pageText()), oneTo(41));
}

TEST(DownloadTest, ProgramExitEndsItWithoutShowingAnything)
{
    Reader r(NumberedArticle{100, 0});
    r.answer = [&r](int page) {
        if (page == 3)
            r.rig.download.Quit();
        return page < 3;
    };
    r.rig.download.btDownloadAllClick();
    EXPECT_FALSE(r.rig.download.Running());
    EXPECT_FALSE(r.rig.state.Downloading);
    EXPECT_TRUE(r.rig.state.CaptureText.isEmpty());
    EXPECT_TRUE(r.rig.loadedPages.isEmpty());
}

TEST(DownloadTest, EndlessArticleStopsAtThePageCap)
{
    Reader r(NumberedArticle{100000, 0});
    r.rig.download.MaxPages = 12;
    r.rig.download.btDownloadAllClick();
    EXPECT_EQ(r.spaces, 11);
    EXPECT_FALSE(r.rig.state.Downloading);
    EXPECT_EQ(r.rig.window.status[1], QStringLiteral("下载停止：已达 12 页上限"));
    EXPECT_EQ(lineNumbers(r.pageText()), oneTo(19 + 11 * 22));
}

TEST(DownloadTest, SecondClickWhileRunningIsTurnedAway)
{
    Reader r(NumberedArticle{100, 0});
    QString refused;
    r.answer = [&](int page) {
        if (page == 3) {
            r.rig.download.btDownloadAllClick();
            refused = r.rig.window.status[1];
        }
        return true;
    };
    r.rig.download.btDownloadAllClick();
    EXPECT_EQ(refused, QStringLiteral("正在下载文章全文，请等它结束"));
    EXPECT_EQ(r.bbs.received.count("\x1b[C"), 1);
    EXPECT_EQ(lineNumbers(r.pageText()), oneTo(100));
}

TEST(DownloadTest, WhereNothingCanBeDownloaded)
{
    // The main menu: a message, no key, and Downloading stays clear so the
    // pure-text page keeps collecting.
    Reader r(NumberedArticle{30, 0});
    r.bbs.send("\x1b[H\x1b[J\xD6\xF7\xD1\xA1\xB5\xA5"); // 主选单
    ASSERT_TRUE(waitUntil([&] { return r.rig.state.BBSState == stMainMenu; }));
    r.bbs.received.clear();
    r.rig.download.btDownloadAllClick();
    EXPECT_EQ(r.rig.window.status[1], QStringLiteral("不在文章中，无法下载全文"));
    EXPECT_FALSE(r.rig.state.Downloading);
    EXPECT_TRUE(r.bbs.received.isEmpty());

    // Not connected: nothing at all.
    r.rig.window.status[1].clear();
    r.rig.cnx.Close();
    ASSERT_TRUE(waitUntil([&] { return !r.rig.cnx.IsConnected(); }));
    r.rig.state.BBSState = stArticleList;
    r.rig.download.btDownloadAllClick();
    EXPECT_EQ(r.rig.window.status[1], "");
}

TEST(DownloadTest, ArticleAtItsEndComesFromThePureTextPage)
{
    Reader r(NumberedArticle{15, 0}); // one page
    r.rig.download.btDownloadAllClick();
    EXPECT_EQ(r.spaces, 0);
    EXPECT_EQ(r.rig.window.page, pgHTML);
    ASSERT_EQ(r.rig.loadedPages.size(), 1);
    EXPECT_EQ(lineNumbers(r.rig.loadedPages[0]), oneTo(15));

    // Asked again on the same screen: no key, and no second build of a
    // page already shown.
    r.bbs.received.clear();
    r.rig.download.btDownloadAllClick();
    EXPECT_TRUE(r.bbs.received.isEmpty());
    EXPECT_EQ(r.rig.loadedPages.size(), 1);
}

// The recorded walk: the article list (steps 07-08), then a five-page
// coloured article (09-13) fetched by the download, answered step by step
// as the real BBS answered the keys.
TEST(DownloadTest, RecordedWalk)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    auto step = [&dir](const char *prefix) {
        const QStringList f = dir.entryList({QString(prefix) + "-*.raw"});
        QFile file(dir.filePath(f.value(0)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << prefix;
        return file.readAll();
    };
    ScriptedBbs bbs;
    DownloadRig rig;
    QList<QByteArray> pages = {step("09"), step("10"), step("11"), step("12"), step("13")};
    bbs.OnConnect = [&] { bbs.send(step("07") + step("08")); };
    bbs.OnKeys = [&](const QByteArray &keys) {
        for (char c : keys)
            if ((c == 'C' || c == ' ') && !pages.isEmpty())
                bbs.send(pages.takeFirst());
    };
    ASSERT_TRUE(rig.connect(bbs));
    ASSERT_TRUE(waitUntil([&] { return rig.state.BBSState == stArticleList; }));
    rig.download.btDownloadAllClick();

    EXPECT_TRUE(pages.isEmpty());
    EXPECT_EQ(rig.state.BBSState, stArticleEnd);
    EXPECT_EQ(rig.window.status[1], QStringLiteral("下载完成，共 5 页"));
    const QByteArray text = rig.memo.Text();
    EXPECT_EQ(lineNumbers(text), oneTo(96));
    EXPECT_FALSE(text.contains(MoreBelow));
    EXPECT_FALSE(text.contains(ArticleEnd));
    EXPECT_TRUE(text.endsWith("[FROM: 127.0.0.*]\x1b[m\x1b[K\n"));

    // The page shows the lines with their colours.
    ASSERT_EQ(rig.loadedPages.size(), 1);
    const QByteArray &html = rig.loadedPages[0];
    EXPECT_EQ(lineNumbers(html), oneTo(96));
    EXPECT_TRUE(html.contains("<pre>"));
    const qsizetype line1 = html.indexOf("\xB5\xDA 001 \xD0\xD0");
    ASSERT_GE(line1, 0);
    EXPECT_TRUE(html.indexOf("<font color=", line1) > line1); // line 001 is green after its number
    EXPECT_FALSE(html.contains('\x1b'));
}
