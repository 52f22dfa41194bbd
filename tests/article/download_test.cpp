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

#include <algorithm>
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

// A message line as a BBS draws it over the top row.
const QByteArray MessageLine = "\x1b" "7\x1b[1;1H\x1b[0;1;44;33mSYSOP: hello \x1b[33m[^Z\xBB\xD8, Enter]\x1b[m\x1b" "8";

// A BBS showing an article list; Right opens the article, each space turns
// a page, Left leaves the article. `answer` decides what a page request
// gets: true sends the page.
struct Reader {
    ScriptedBbs bbs;
    DownloadRig rig;
    NumberedArticle article;
    int page = 0;        // the page last sent; 0 on the list
    int spaces = 0;
    std::function<bool(int page)> answer = [](int) { return true; };
    // What "b" does: go to the first page, go a page back, or nothing.
    enum { bBeginning, bPageUp, bIgnored } bKey = bBeginning;
    // A message shows over this page; with messageTakesKey the next key
    // only puts it away, and the page is drawn again.
    int messageOnPage = 0;
    bool messageTakesKey = false;
    bool messageShown = false;
    // Sends a page in two writes, the second after a pause, split this
    // many bytes before the page's end (0: one write).
    int splitBeforeEnd = 0;
    QObject guard; // ends the pending second writes with the reader

    explicit Reader(NumberedArticle a) : article(a)
    {
        bbs.OnConnect = [this] { bbs.send(ArticleList); };
        bbs.OnKeys = [this](const QByteArray &keys) {
            for (char c : keys)
                key(c);
        };
        rig.download.PageTimeoutMs = 2000;
        EXPECT_TRUE(rig.connect(bbs));
        EXPECT_TRUE(waitUntil([this] { return rig.state.BBSState == stArticleList; }));
    }
    void key(char c)
    {
        if (messageShown && messageTakesKey && page > 0) {
            messageShown = false;
            sendPage(page, false);
            return;
        }
        if (c == 'C' && page == 0) {
            sendPage(page = 1, false);
        } else if (c == ' ' && page > 0) {
            ++spaces;
            if (answer(page + 1) && page < article.pageCount())
                sendPage(++page, true);
        } else if (c == 'b' && page > 0 && bKey != bIgnored) {
            page = bKey == bBeginning ? 1 : std::max(1, page - 1);
            sendPage(page, false);
        } else if (c == 'D' && page > 0) {
            page = 0;
            bbs.send(ArticleList);
        }
    }
    void sendPage(int k, bool next)
    {
        const QByteArray p = article.page(k, next);
        if (splitBeforeEnd <= 0) {
            bbs.send(p);
        } else {
            bbs.send(p.left(p.size() - splitBeforeEnd));
            QTimer::singleShot(60, &guard, [this, rest = p.right(splitBeforeEnd)] { bbs.send(rest); });
        }
        if (k == messageOnPage) {
            messageOnPage = 0;
            QTimer::singleShot(splitBeforeEnd > 0 ? 120 : 0, &guard, [this] {
                messageShown = true;
                bbs.send(MessageLine);
            });
        }
    }
    // Reads the article on the BBS up to page k, as a user would.
    void readTo(int k)
    {
        for (int i = 1; i <= k; ++i) {
            rig.state.ScreenReady = false;
            rig.cnx.SendStr(i == 1 ? QByteArray("\x1b[C") : QByteArray(" "));
            EXPECT_TRUE(waitUntil([&] { return page == i && rig.state.ScreenReady; }));
        }
        spaces = 0;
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
    EXPECT_EQ(r.rig.doneStatus, r.rig.window.status[1]);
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

namespace {

QByteArray walkStep(const char *prefix)
{
    QDir dir(TREVANT_FIXTURES "/bbs-walk");
    const QStringList f = dir.entryList({QString(prefix) + "-*.raw"});
    QFile file(dir.filePath(f.value(0)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << prefix;
    return file.readAll();
}

// The download's parts wired as the window wires them, with a script in
// place of the network: every key the download sends is answered with
// blocks, each handed to the screen and the watcher on an event-loop turn
// of its own, exactly as split.
struct LocalRig {
    TSessionState state;
    WindowStub window;
    TPureTextBuffer memo;
    TArticleView view{state, memo, window};
    TScreenWatcher watcher{state, window, memo, view};
    TTermScreen screen;
    TArticleDownload download{state, window, memo, view, keys()};
    QList<QByteArray> loadedPages;
    // The blocks that answer a key ('C' Right, ' ', 'b', 'D' Left).
    std::function<QList<QByteArray>(char)> answer;
    QObject guard;

    LocalRig()
    {
        state.AppPath = QStringLiteral("/trevant/");
        screen.SetHostRows(24);
        view.LoadPage = [this](const QByteArray &html, const QString &) { loadedPages << html; };
        download.PageTimeoutMs = 3000;
    }
    void feed(const QByteArray &block)
    {
        screen.WriteBuffer(block.constData(), int(block.size()));
        watcher.TerminalAfterDataAvailable(block.constData(), int(block.size()), screen);
        download.DataArrived();
    }
    void press(char key)
    {
        for (const QByteArray &block : answer(key))
            QTimer::singleShot(0, &guard, [this, block] { feed(block); });
    }
    TArticleDownload::TKeys keys()
    {
        TArticleDownload::TKeys k;
        k.IsConnected = [] { return true; };
        k.OpenArticle = [this] { press('C'); };
        k.NextPage = [this] { press(' '); };
        k.FirstPage = [this] { press('b'); };
        k.LeaveArticle = [this] { press('D'); };
        return k;
    }
};

// Splits of a page of the walk into the blocks the program reads.
using Split = std::function<QList<QByteArray>(const QByteArray &page, int pageNo)>;

QList<QByteArray> cutAt(const QByteArray &page, QList<qsizetype> at)
{
    QList<QByteArray> blocks;
    qsizetype from = 0;
    std::sort(at.begin(), at.end());
    for (qsizetype a : at) {
        if (a <= from || a >= page.size())
            continue;
        blocks << page.mid(from, a - from);
        from = a;
    }
    blocks << page.mid(from);
    return blocks;
}

// Where the page's first line of text starts (after the redraw or the
// scroll), and the status line's colour sequence.
qsizetype firstText(const QByteArray &page)
{
    return page.indexOf("\xB5\xDA "); // "第 "
}

} // namespace

// The recorded walk: the article list (steps 07-08), then a five-page
// coloured article (09-13) fetched by the download from the list, the real
// BBS's pages split into reads in every way that matters: each line of the
// article comes out once, in order, with no status line.
TEST(DownloadTest, RecordedWalkHoweverThePagesAreSplit)
{
    const QList<QByteArray> pages = {walkStep("09"), walkStep("10"), walkStep("11"), walkStep("12"),
                                     walkStep("13")};
    const QByteArray erase = "\r\x1b[K";
    struct Case {
        const char *name;
        Split split;
    } cases[] = {
        {"one block a page", [](const QByteArray &p, int) { return QList<QByteArray>{p}; }},
        {"the erase alone",
         [&](const QByteArray &p, int) {
             return p.startsWith(erase) ? cutAt(p, {erase.size()}) : QList<QByteArray>{p};
         }},
        {"inside the first line",
         [](const QByteArray &p, int) { return cutAt(p, {firstText(p) + 5}); }},
        {"the erase alone and inside the first line",
         [&](const QByteArray &p, int) { return cutAt(p, {erase.size(), firstText(p) + 3}); }},
        {"inside escape sequences",
         [](const QByteArray &p, int) {
             return cutAt(p, {p.indexOf("\x1b[", 1) + 2, p.lastIndexOf("\x1b[0;1;44") + 4});
         }},
        {"inside the status line's keyword",
         [](const QByteArray &p, int) {
             const qsizetype k = std::max(p.lastIndexOf(MoreBelow), p.lastIndexOf(ArticleEnd));
             return cutAt(p, {k + 3});
         }},
        {"byte by byte, page 3",
         [](const QByteArray &p, int n) {
             QList<QByteArray> bytes;
             if (n != 3)
                 return QList<QByteArray>{p};
             for (char c : p)
                 bytes << QByteArray(1, c);
             return bytes;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalRig rig;
        int next = 0;
        rig.answer = [&](char key) {
            if ((key != 'C' && key != ' ') || next >= pages.size())
                return QList<QByteArray>{};
            ++next;
            return c.split(pages[next - 1], next);
        };
        rig.feed(walkStep("07"));
        rig.feed(walkStep("08"));
        ASSERT_EQ(rig.state.BBSState, stArticleList);
        rig.download.btDownloadAllClick();

        EXPECT_EQ(next, 5);
        EXPECT_EQ(rig.state.BBSState, stArticleEnd);
        EXPECT_EQ(rig.window.status[1], QStringLiteral("下载完成，共 5 页"));
        const QByteArray text = rig.memo.Text();
        EXPECT_EQ(lineNumbers(text), oneTo(96)) << text.mid(text.indexOf(" 016 "), 600).toPercentEncoding(" \x1b[]:;").toStdString();
        EXPECT_FALSE(text.contains(MoreBelow));
        EXPECT_FALSE(text.contains(ArticleEnd));
        EXPECT_TRUE(text.endsWith("[FROM: 127.0.0.*]\x1b[m\x1b[K\r\n"));

        // The page shows the lines with their colours.
        ASSERT_EQ(rig.loadedPages.size(), 1);
        const QByteArray &html = rig.loadedPages[0];
        EXPECT_EQ(lineNumbers(html), oneTo(96));
        EXPECT_TRUE(html.contains("<pre>"));
        const qsizetype line1 = html.indexOf("\xB5\xDA 001 \xD0\xD0");
        ASSERT_GE(line1, 0);
        EXPECT_TRUE(html.indexOf("<font color=", line1) > line1); // line 001 is green after its number
        EXPECT_FALSE(html.contains('\x1b'));
        // The blank line before the article's last words stays.
        const QByteArray end = "\xC8\xAB\xCE\xC4\xCD\xEA"; // 全文完
        EXPECT_TRUE(html.contains("\r\n\r\n<font color=green>" + end)
                    || html.contains("\r\r\n<font color=green>" + end)) << html.right(600).toStdString();
    }
}

// Wherever the download starts, it fetches the article from its first
// page: from the list, from page 3 and from the last page the page is the
// same, with a reader whose "b" goes to the beginning and with one whose
// "b" goes a page back.
TEST(DownloadTest, SameArticleFromTheListFromPage3AndFromTheEnd)
{
    const NumberedArticle article{100, 0};
    for (const auto bKey : {Reader::bBeginning, Reader::bPageUp}) {
        QList<QByteArray> texts, pages;
        for (const int start : {0, 3, article.pageCount()}) {
            SCOPED_TRACE(testing::Message() << "b " << int(bKey) << ", from page " << start);
            Reader r(article);
            r.bKey = bKey;
            r.readTo(start);
            r.rig.download.btDownloadAllClick();
            EXPECT_EQ(r.rig.window.status[1], QStringLiteral("下载完成，共 5 页"));
            EXPECT_EQ(lineNumbers(r.pageText()), oneTo(100));
            EXPECT_TRUE(r.rig.doneStatus.isEmpty());
            texts << r.pageText();
            pages << r.rig.loadedPages.value(0);
        }
        EXPECT_EQ(texts[1], texts[0]);
        EXPECT_EQ(texts[2], texts[0]);
        EXPECT_EQ(pages[1], pages[0]);
        EXPECT_EQ(pages[2], pages[0]);
    }
}

// A reader that does not take the key: the article from page 3 on, and
// the status bar says the beginning is missing, also once the page loaded.
TEST(DownloadTest, BeginningOutOfReachIsSaidToBePartial)
{
    Reader r(NumberedArticle{100, 0});
    r.bKey = Reader::bIgnored;
    r.readTo(3);
    r.rig.download.PageTimeoutMs = 300;
    r.rig.download.btDownloadAllClick();
    const QString status = r.rig.window.status[1];
    EXPECT_FALSE(status.startsWith(QStringLiteral("下载完成"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("未能回到文章开头"))) << status.toStdString();
    EXPECT_EQ(r.rig.doneStatus, status);
    EXPECT_EQ(lineNumbers(r.pageText()).value(0), 41);
    EXPECT_EQ(lineNumbers(r.pageText()).last(), 100);

    // A BBS whose article header the keywords do not know: the key is
    // pressed until it takes the reader no further back, no more.
    Reader other(NumberedArticle{100, 0});
    other.rig.watcher.Keywords.Words[skReading] = {"not on this BBS"};
    other.rig.download.btDownloadAllClick();
    EXPECT_EQ(other.bbs.received.count('b'), 1);
    EXPECT_TRUE(other.rig.window.status[1].contains(QStringLiteral("未能回到文章开头")));
    EXPECT_EQ(lineNumbers(other.pageText()), oneTo(100));
}

// A message line over the reader in the middle of the download: the
// capture goes on below it, the message stays out of the article, and a
// BBS that takes the next key to put the message away (drawing the same
// page again) does not bring that page twice.
TEST(DownloadTest, MessageDuringTheDownload)
{
    for (const bool takesKey : {false, true}) {
        for (const int split : {0, 32}) {
            SCOPED_TRACE(testing::Message() << "takes the key " << takesKey << ", split " << split);
            Reader r(NumberedArticle{100, 0});
            r.messageOnPage = 2;
            r.messageTakesKey = takesKey;
            r.splitBeforeEnd = split;
            r.rig.download.btDownloadAllClick();
            EXPECT_EQ(r.rig.window.status[1], QStringLiteral("下载完成，共 5 页"));
            EXPECT_EQ(lineNumbers(r.pageText()), oneTo(100));
            EXPECT_FALSE(r.pageText().contains("SYSOP: hello"));
            EXPECT_EQ(r.rig.state.NoticeKind, 1);
        }
    }
}

// A download that ends early keeps the pages it has and says why, and
// the browser's "Document Complete" does not take that away.
TEST(DownloadTest, EndingEarlyKeepsThePagesAndTheReason)
{
    Reader r(NumberedArticle{100, 0});
    r.messageOnPage = 2;
    r.answer = [](int page) { return page <= 2; };
    r.rig.download.PageTimeoutMs = 300;
    r.rig.download.btDownloadAllClick();
    const QString status = QStringLiteral("下载中断：第 3 页等待超时，已取得 2 页");
    EXPECT_EQ(r.rig.window.status[1], status);
    EXPECT_EQ(r.rig.doneStatus, status);
    EXPECT_EQ(lineNumbers(r.pageText()), oneTo(41));
    ASSERT_EQ(r.rig.loadedPages.size(), 1);
    EXPECT_EQ(lineNumbers(r.rig.loadedPages[0]), oneTo(41));
}

// The article is capped: past the limit the download stops and keeps
// whole lines up to it.
TEST(DownloadTest, ArticleOverTheSizeLimitIsCut)
{
    Reader r(NumberedArticle{100000, 40});
    r.rig.state.CaptureLimit = 64 * 1024;
    r.rig.download.btDownloadAllClick();
    EXPECT_TRUE(r.rig.window.status[1].startsWith(QStringLiteral("下载停止：文章超过 64 kB")))
        << r.rig.window.status[1].toStdString();
    EXPECT_FALSE(r.rig.doneStatus.isEmpty());
    EXPECT_LE(r.pageText().size(), 64 * 1024 + 64 * 1024 / 10); // line ends made CR LF
    const QList<int> lines = lineNumbers(r.pageText());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines, oneTo(lines.size()));
    EXPECT_LT(r.spaces, 30);
}
