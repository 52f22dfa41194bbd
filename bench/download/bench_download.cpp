// The whole-article download of a 30-page article from a BBS on loopback
// that answers every key at once: the time per page, which is the round
// trip plus the program's own work on the page (capture, recognition,
// the wait waking on the data), and for comparison the same with pages
// long enough to arrive in several blocks. Then a 200-page article fetched
// from the demonstration BBS program (a content folder of the benchmark's
// own): seconds per page through a real server. Then the cost of
// recognition and capture on a long flood (a coloured text file shown
// without pause), raw and without escape sequences, beside the screen's
// own work on it. Prints figures only.

#include "article/bbsrig.h"
#include "demobbs/content.h"
#include "session/bbsstate.h"
#include "terminal/gbk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <numeric>

using namespace trevant;
using namespace trevant::test;

namespace {

struct Run {
    double msPerPage = 0;
    int pages = 0;
    bool complete = false;
};

Run downloadOnce(const NumberedArticle &article)
{
    ScriptedBbs bbs;
    int page = 0;
    bbs.OnConnect = [&] { bbs.send("\x1b[H\x1b[J\xB0\xE6\xD6\xF7: SYSOP\n\r> 1 article"); };
    bbs.OnKeys = [&](const QByteArray &keys) {
        for (char c : keys)
            if (c == 'C' || (c == ' ' && page > 0))
                bbs.send(article.page(std::min(++page, article.pageCount())));
    };
    DownloadRig rig;
    Run run;
    if (!rig.connect(bbs) || !waitUntil([&] { return rig.state.BBSState == 4; }))
        return run;
    QElapsedTimer clock;
    clock.start();
    rig.download.btDownloadAllClick();
    const qint64 ns = clock.nsecsElapsed();
    run.pages = page;
    run.msPerPage = ns / 1e6 / std::max(1, page);
    run.complete = lineNumbers(rig.memo.Text()).size() == article.lines;
    return run;
}

// ------------------------------------------------ the demonstration BBS

QByteArray gbk(const char *utf8)
{
    return gbk::encode(QString::fromUtf8(utf8));
}

// A content folder with one board holding one article of `lines` numbered
// lines ("第 0001 行") in changing colours.
bool writeContent(const QString &dir, int lines)
{
    auto put = [&dir](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(dir + '/' + name).path());
        QFile f(dir + '/' + name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QByteArray body;
    for (int n = 1; n <= lines; ++n)
        body += gbk("第 ") + QByteArray::number(n).rightJustified(4, '0') + gbk(" 行：") + "\x1b[3"
                + QByteArray::number(1 + n % 7) + "m" + gbk("千山鸟飞绝，万径人踪灭。") + "\x1b[m "
                + gbk("中文与 ASCII text 混排。") + "\n";
    return put("categories.txt", gbk("0\t测试\t测试\n"))
           && put("boards.txt", gbk("Test\t0\t测试\t长文测试\tSYSOP\n"))
           && put("boards/Test/000001.txt",
                  demobbs::ContentStore::articleText("Test", "SYSOP", gbk("站长"), gbk("二百页长文"),
                                                     QDateTime::currentDateTime(), body,
                                                     "127.0.0.1"));
}

// The numbers of the article's lines ("第 NNNN 行") in the text, in order.
QList<int> numberedLines(const QByteArray &text)
{
    QList<int> numbers;
    const QByteArray mark = gbk("第 "), tail = gbk(" 行");
    for (qsizetype at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1)) {
        bool ok = false;
        const int n = text.mid(at + mark.size(), 4).toInt(&ok);
        if (ok && text.mid(at + mark.size() + 4, tail.size()) == tail)
            numbers << n;
    }
    return numbers;
}

struct DemoRun {
    double secondsPerPage = 0, seconds = 0;
    int pages = 0;
    bool complete = false;
    QString failure;
};

DemoRun downloadFromDemo(int lines)
{
    DemoRun run;
    QTemporaryDir dir;
    if (!writeContent(dir.path(), lines)) {
        run.failure = QStringLiteral("cannot write the content folder");
        return run;
    }
    QProcess demo;
    demo.start(DEMOBBS_PROGRAM, {"--port", "0", "--content", dir.path()});
    QByteArray out;
    const bool up = demo.waitForStarted() && waitUntil([&] {
        out += demo.readAllStandardOutput();
        return out.contains('\n') || demo.state() == QProcess::NotRunning;
    }, 20000);
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!up || !line.startsWith("listening on 127.0.0.1 port ")) {
        run.failure = QStringLiteral("the demonstration BBS did not start: ") + line;
        return run;
    }
    const QByteArray port = line.mid(line.lastIndexOf(' ') + 1);

    DownloadRig rig;
    rig.download.PageTimeoutMs = 20000;
    rig.cnx.Host = QStringLiteral("127.0.0.1");
    rig.cnx.Port = QString::fromLatin1(port);
    rig.cnx.Connect();
    // Log in as guest, then to the board's article list.
    auto step = [&](const QByteArray &keys, int state) {
        if (!keys.isEmpty())
            rig.cnx.SendStr(keys);
        return waitUntil([&] { return rig.state.BBSState == state; }, 20000);
    };
    const bool atList = waitUntil([&] { return rig.cnx.IsConnected(); }, 20000)
                        && waitUntil([&] { return rig.blocks > 0; }, 20000)
                        && step("guest\r", stMainMenu) && step("E\r", stBoardGroups)
                        && step("0\r", stBoardList) && step("\r", stArticleList);
    if (!atList) {
        run.failure = QStringLiteral("could not reach the article list");
    } else {
        QElapsedTimer clock;
        clock.start();
        rig.download.btDownloadAllClick();
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.pages = rig.state.CapturedPages;
        run.secondsPerPage = run.seconds / std::max(1, run.pages);
        QList<int> all(lines);
        std::iota(all.begin(), all.end(), 1);
        run.complete = numberedLines(rig.memo.Text()) == all;
        if (!run.complete)
            run.failure = rig.window.status[1];
    }
    rig.cnx.Close();
    demo.terminate();
    if (!demo.waitForFinished(10000))
        demo.kill();
    return run;
}

// Lines of GBK text with a colour change every few characters, CR LF ends.
QByteArray flood(qsizetype size)
{
    static const char *const pieces[] = {"\x1b[1;32m", "\xce\xc4\xd5\xc2", "\x1b[m", "text ",
                                         "\xd6\xd0\xce\xc4", "\x1b[33;44m", "\xa1\xa3", "\x1b[0m"};
    QByteArray out;
    out.reserve(size + 128);
    unsigned n = 0;
    while (out.size() < size) {
        for (int i = 0; i < 12; ++i)
            out += pieces[(n++ * 7 + i) % 8];
        out += "\r\n";
    }
    out.truncate(size);
    return out;
}

// The flood through the screen and the watcher, block by block: MB/s of
// each of the two on its own.
struct FloodRates {
    double screen = 0, watcher = 0;
};

FloodRates floodRates(const QByteArray &data, bool stripped)
{
    TSessionState state;
    WindowStub window;
    TPureTextBuffer memo;
    TArticleView view{state, memo, window};
    TScreenWatcher watcher{state, window, memo, view};
    TTermScreen screen;
    state.CaptureStripped = stripped;
    QElapsedTimer clock;
    qint64 screenNs = 0, watcherNs = 0;
    constexpr qsizetype Block = 2048;
    for (qsizetype at = 0; at < data.size(); at += Block) {
        const QByteArray block = data.mid(at, Block); // followed by a zero byte
        clock.start();
        screen.WriteBuffer(block.constData(), block.size());
        screenNs += clock.nsecsElapsed();
        clock.start();
        watcher.TerminalAfterDataAvailable(block.constData(), int(block.size()), screen);
        watcherNs += clock.nsecsElapsed();
    }
    const double mb = data.size() / 1048576.0;
    return {mb / (screenNs / 1e9), mb / (watcherNs / 1e9)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // 30 pages: 19 lines on the first, 22 new ones on each of the other 29.
    const int lines = 19 + 29 * 22;
    struct Case {
        const char *name;
        int padding;
    } cases[] = {{"short pages", 0}, {"long pages, several blocks each", 60}};
    for (const Case &c : cases) {
        const NumberedArticle article{lines, c.padding};
        const int runs = 5;
        double best = 1e9, sum = 0;
        Run last;
        for (int i = 0; i < runs; ++i) {
            last = downloadOnce(article);
            best = std::min(best, last.msPerPage);
            sum += last.msPerPage;
        }
        qsizetype bytes = 0;
        for (int k = 1; k <= article.pageCount(); ++k)
            bytes += article.page(k).size();
        std::printf("whole-article download, %d pages, %s (%.1f kB each): %.3f ms per page "
                    "(best of %d), %.3f ms mean%s\n",
                    last.pages, c.name, bytes / 1024.0 / article.pageCount(), best, runs, sum / runs,
                    last.complete ? "" : "  [INCOMPLETE ARTICLE]");
    }

    // 200 pages of the demonstration BBS's reader: 23 lines on the first,
    // 22 new ones on each page after it (the header and signature fill
    // a few of them).
    {
        const int lines = 22 * 200 - 4;
        const DemoRun r = downloadFromDemo(lines);
        if (!r.failure.isEmpty() && r.pages == 0)
            std::printf("200-page article from the demonstration BBS: not measured (%s)\n",
                        qPrintable(r.failure));
        else
            std::printf("200-page article from the demonstration BBS: %d pages in %.2f s, "
                        "%.4f s per page%s\n",
                        r.pages, r.seconds, r.secondsPerPage,
                        r.complete ? "" : qPrintable(QStringLiteral("  [INCOMPLETE ARTICLE: ")
                                                     + r.failure + "]"));
    }

    const QByteArray data = flood(32 << 20);
    for (const bool stripped : {false, true}) {
        const FloodRates r = floodRates(data, stripped);
        std::printf("flood of 32 MB in 2 kB blocks: screen %.0f MB/s; recognition and %s "
                    "capture %.0f MB/s\n",
                    r.screen, stripped ? "stripped" : "raw", r.watcher);
    }
    return 0;
}
