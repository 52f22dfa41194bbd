// The whole-article download of a 30-page article from a BBS on loopback
// that answers every key at once: the time per page, which is the round
// trip plus the program's own work on the page (capture, recognition,
// the wait waking on the data), and for comparison the same with pages
// long enough to arrive in several blocks. Then the cost of recognition
// and capture on a long flood (a coloured text file shown without pause),
// raw and without escape sequences, beside the screen's own work on it.
// Prints figures only.

#include "article/bbsrig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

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

    const QByteArray data = flood(32 << 20);
    for (const bool stripped : {false, true}) {
        const FloodRates r = floodRates(data, stripped);
        std::printf("flood of 32 MB in 2 kB blocks: screen %.0f MB/s; recognition and %s "
                    "capture %.0f MB/s\n",
                    r.screen, stripped ? "stripped" : "raw", r.watcher);
    }
    return 0;
}
