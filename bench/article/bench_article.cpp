// Page building throughput on generated articles, beside Debian's aha
// (an ANSI-to-HTML filter) on the same file as a reference. Prints figures
// only; nothing here fails on a time.
//
// The articles look like a busy coloured BBS post: a colour sequence every
// 5-20 bytes, GBK text, CR LF line ends with some LF CR pairs, and now and
// then an ESC[5;1H line and an emoticon code.

#include "text/articlepage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <random>

using namespace trevant;

namespace {

QByteArray makeArticle(qsizetype size, unsigned seed)
{
    static const char *const colours[] = {
        "\x1b[1;32m", "\x1b[0m", "\x1b[m", "\x1b[33m", "\x1b[1;31m", "\x1b[37;44m",
        "\x1b[36m",   "\x1b[0;1;33m", "\x1b[35m", "\x1b[37m", "\x1b[1;34m", "\x1b[K",
    };
    // A few common GBK characters and ASCII words.
    static const char *const words[] = {
        "\xce\xc4\xd5\xc2", "\xb1\xe0\xbc\xad", "\xd6\xd0\xce\xc4", "\xc5\xf3\xd3\xd1",
        "hello ", "BBS ", "2024 ", ", ", "\xa1\xa3", "[:01:]", " -- ",
    };
    std::mt19937 rng(seed);
    QByteArray a;
    a.reserve(size + 256);
    int lineLen = 0;
    while (a.size() < size) {
        const int gap = 5 + int(rng() % 16);
        for (int written = 0; written < gap;) {
            const char *w = words[rng() % std::size(words)];
            a += w;
            written += int(qstrlen(w));
        }
        lineLen += gap;
        a += colours[rng() % std::size(colours)];
        if (lineLen > 70) {
            lineLen = 0;
            const unsigned r = rng() % 20;
            if (r == 0)
                a += "\n\r";
            else if (r == 1)
                a += "\r\n\x1b[5;1H\x1b[1;33m-----\x1b[m\r\n";
            else
                a += "\r\n";
        }
    }
    return a;
}

// Returns the fastest of `runs` timed calls of `job`, in seconds. Starting at 1e30 lets the first
// run always replace it, so `runs` of 0 returns 1e30. The minimum keeps the run least disturbed by
// other load.
double bestSeconds(int runs, const std::function<void()> &job)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        job();
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Wall time of a program converting the file, output thrown away; < 0
// when it cannot run.
double programSeconds(const QString &program, const QStringList &args, int runs)
{
    // The job is started anew for each run. A timeout after 120 s or a non-zero exit code stops
    // the whole benchmark through qFatal.
    return bestSeconds(runs, [&] {
        QProcess p;
        // The program's output goes to the null device, so the benchmark never collects or stores
        // it; only the conversion is timed.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            qFatal("%s failed", qPrintable(program));
    });
}

void row(const char *what, double bytes, double secs)
{
    // MB/s here means 1e6 bytes per second. For example, 1048576 bytes in 2 ms prints 2.00 ms and
    // 524.3 MB/s.
    std::printf("  %-40s %9.2f ms  %8.1f MB/s\n", what, secs * 1e3, bytes / secs / 1e6);
}


// Inputs made to drive the article operations into their worst case: the
// literal restart-from-the-start loop takes quadratic time on each.
void crafted(const QTemporaryDir &dir, const QByteArray &appPath)
{
    std::printf("crafted inputs, best of 3:\n");
    for (const int n : {20000, 200000}) {
        // n line feeds, then n carriage returns. For 20000 that is 40000 bytes in which every LF
        // stands before every CR.
        const QByteArray lfcr = QByteArray(n, '\n') + QByteArray(n, '\r');
        const QString file = dir.filePath(QString("lfcr-%1.txt").arg(n));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(lfcr) != lfcr.size())
            qFatal("cannot write %s", qPrintable(file));
        f.close();
        const QByteArray what = QByteArray::number(n) + " LF + " + QByteArray::number(n) + " CR";
        row(("page of " + what).constData(), lfcr.size(),
            bestSeconds(3, [&] { BuildArticlePage(lfcr, appPath, {}, false); }));
        row(("trevant-article, " + what).constData(), lfcr.size(),
            programSeconds(TREVANT_ARTICLE_TOOL,
                           {"--app-path", TREVANT_DATA_DIR, "--rules", "/dev/null", file}, 3));
    }

    // n is 1048576, so aThenB is 524288 'a' then 524288 'b', with a single "ab" at the middle.
    const qsizetype n = 1 << 20;
    const QByteArray aThenB = QByteArray(n / 2, 'a') + QByteArray(n / 2, 'b');
    // Each run overwrites status, so the line printed after the second row reports only the last
    // run of the "aab" rule.
    TReplaceStatus status = TReplaceStatus::Done;
    row("rule ab -> ba, 1 MB a..ab..b", n, bestSeconds(3, [&] {
            // Each run copies the input afresh, because ApplyReplaceRules rewrites its argument in
            // place.
            QByteArray t = aThenB;
            status = ApplyReplaceRules(t, {{"ab", "ba"}}, appPath);
        }));
    // No shortcut knows this rule: it runs into the work limit.
    row("rule aab -> baa, 1 MB a..ab..b", n, bestSeconds(3, [&] {
            QByteArray t = aThenB;
            status = ApplyReplaceRules(t, {{"aab", "baa"}}, appPath);
        }));
    std::printf("    (%s)\n", status == TReplaceStatus::WorkLimit ? "ended by the work limit"
                                                                   : "ended by itself");

    TKeywordList keywords;
    for (int k = 0; k < 1000; ++k)
        keywords.append("<tag" + QByteArray::number(k) + QByteArray(20, 'x'));
    // The text begins with "<tag" followed only by 'x'. Every keyword has a digit right after
    // "<tag", so none of them occurs in it.
    const QByteArray noKeyword = QByteArray(n, 'x').replace(0, 4, "<tag");
    // found starts true, so the check below passes only if IsHTMLArticle returned false on the
    // last run.
    bool found = true;
    row("keyword test, 1000 keywords", n,
        bestSeconds(3, [&] { found = IsHTMLArticle(noKeyword, keywords); }));
    if (found)
        qFatal("keyword test found a keyword that is not there");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray appPath = ArticleAppPath(TREVANT_DATA_DIR);
    const TReplaceRules rules = LoadReplaceRules(TREVANT_DATA_DIR "/ReplaceRule.xml");
    const QString aha = QStandardPaths::findExecutable("aha");

    struct Size {
        const char *name;
        qsizetype bytes;
        int runs;
    } sizes[] = {{"64 KB", 64 * 1024, 50}, {"1 MB", 1024 * 1024, 7}};

    for (const Size &s : sizes) {
        // The fixed seed 7 makes each size's article the same bytes from one benchmark run to the
        // next.
        const QByteArray article = makeArticle(s.bytes, 7);
        const QString file = dir.filePath(QString("article-%1.txt").arg(s.bytes));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(article) != article.size())
            qFatal("cannot write %s", qPrintable(file));
        f.close();

        qsizetype pageSize = 0;
        // pageSize is set on every run but only read afterwards; the same input gives the same
        // page each time.
        const double build = bestSeconds(s.runs, [&] {
            pageSize = BuildArticlePage(article, appPath, rules, false).Html.size();
        });
        std::printf("article %s (%lld bytes, page %lld bytes), best of %d:\n", s.name,
                    (long long)article.size(), (long long)pageSize, s.runs);
        row("BuildArticlePage", article.size(), build);
        row("trevant-article FILE", article.size(),
            programSeconds(TREVANT_ARTICLE_TOOL, {"--app-path", TREVANT_DATA_DIR, file},
                           std::min(s.runs, 10)));
        // findExecutable returns an empty string when aha is not on the PATH, so that row prints a
        // note instead of a time.
        if (aha.isEmpty())
            std::printf("  aha -f FILE                              (aha not installed)\n");
        else
            row("aha -f FILE (reference)", article.size(),
                programSeconds(aha, {"-f", file}, std::min(s.runs, 10)));
    }
    // The crafted inputs reuse the same temporary directory, so their files are removed with it
    // when main returns.
    crafted(dir, appPath);
    return 0;
}
