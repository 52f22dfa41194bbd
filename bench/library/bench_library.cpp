// The article library at scale: a library of N articles of about 5 KB of
// GBK text each (100,000 by default: some 500 MB of text), built through
// the same Keep a download uses, one transaction per article. Prints the
// cost of a keep, of searches for words of one, two, three and more
// characters and for ASCII, and of opening the library.
//
//   bench_library [ARTICLES] [FOLDER]
//
// The folder (a temporary one by default) keeps the library afterwards
// when given, so that a second run can measure searches on it alone
// (ARTICLES 0), or grow it in steps: a run adds ARTICLES new articles to
// the library it finds there.

#include "library/articlelibrary.h"
#include "terminal/gbk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace trevant;

namespace {

// GB2312's first level: the 3755 most common characters, as GBK pairs.
QByteArray commonCharacter(QRandomGenerator &rng)
{
    const int row = 0xB0 + int(rng.bounded(0xD7 - 0xB0)); // rows B0..D6
    const int col = 0xA1 + int(rng.bounded(94));
    QByteArray pair;
    pair += char(row);
    pair += char(col);
    return pair;
}

QByteArray makeBody(QRandomGenerator &rng, int bytes)
{
    static const char *words[] = {"Linux", "kernel", "make", "Qt", "telnet", "BBS", "GBK", "hello"};
    QByteArray body;
    body.reserve(bytes + 64);
    int line = 0;
    while (body.size() < bytes) {
        if (rng.bounded(12) == 0)
            body += QByteArray(" ") + words[rng.bounded(8)] + " ";
        else
            body += commonCharacter(rng);
        if (++line % 38 == 0)
            body += "\r\n";
    }
    return body;
}

struct Stats {
    double median, p99, max, mean;
};

Stats stats(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), sum / double(v.size())};
}

// A run of n Chinese characters standing together in the text, from a
// random place on.
QString chineseRun(const QString &text, int n, QRandomGenerator &rng)
{
    const qsizetype start = qsizetype(rng.bounded(quint32(std::max<qsizetype>(1, text.size() / 2))));
    for (qsizetype i = start; i + n <= text.size(); ++i) {
        bool run = true;
        for (int k = 0; k < n && run; ++k)
            run = text[i + k].unicode() >= 0x4E00;
        if (run)
            return text.mid(i, n);
    }
    return text.left(n);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    QDir().mkpath(folder);
    const QString file = folder + "/Library.db";
    // Articles already there: the new ones follow them, different ones.
    const qint64 existing = QFileInfo::exists(file) ? TArticleLibrary(file).Count() : 0;
    QRandomGenerator rng(20261214 + quint32(existing));

    std::vector<QByteArray> bodies; // a few, to search for their words
    std::vector<double> keeps;
    {
        TArticleLibrary lib(file);
        QElapsedTimer all;
        all.start();
        for (int i = 0; i < count; ++i) {
            TLibraryArticle a;
            a.Site = "bbs.example.org";
            a.Board = QStringLiteral("Board%1").arg(i % 50);
            a.Author = QStringLiteral("user%1").arg(i % 997);
            a.Title = gbk::decode(makeBody(rng, 20));
            a.Date = QStringLiteral("2026-%1").arg(existing + i);
            a.Text = makeBody(rng, 5000);
            a.Page = "<html><body><pre>" + a.Text + "</pre></body></html>";
            if (i % (std::max(1, count / 20)) == 0)
                bodies.push_back(a.Text);
            QElapsedTimer t;
            t.start();
            QString why;
            if (lib.Keep(a, &why) == 0) {
                std::fprintf(stderr, "keep %d failed: %s\n", i, qPrintable(why));
                return 1;
            }
            keeps.push_back(ms(t));
            if ((i + 1) % 10000 == 0) {
                const Stats k = stats(std::vector<double>(keeps.end() - 10000, keeps.end()));
                std::printf("%d articles kept, %.0f s; the last 10000 keeps: median %.2f ms, mean %.2f ms\n",
                            i + 1, double(all.elapsed()) / 1000, k.median, k.mean);
                std::fflush(stdout);
            }
        }
    }
    std::printf("library: %lld articles, file %.0f MB\n", (long long)TArticleLibrary(file).Count(),
                double(QFileInfo(file).size()) / 1e6);
    if (!keeps.empty()) {
        const Stats k = stats(keeps);
        std::printf("keep (one download's insert): median %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms\n",
                    k.median, k.p99, k.max, k.mean);
    }

    // Opening: making the library object is all start-up does; the file is
    // opened at the first search.
    QElapsedTimer t;
    t.start();
    TArticleLibrary lib(file);
    const double made = ms(t);
    t.restart();
    const int listed = int(lib.Search("").size());
    std::printf("open: object %.3f ms (what start-up pays), first use with the newest %d listed %.1f ms\n",
                made, listed, ms(t));

    if (bodies.empty())
        bodies.push_back(lib.Article(lib.Search("").value(0).Id).Text);
    struct Kind {
        const char *name;
        int characters;
    };
    for (const Kind &kind : {Kind{"1 character", 1}, Kind{"2 characters", 2}, Kind{"3 characters", 3},
                             Kind{"6 characters", 6}}) {
        std::vector<double> times;
        size_t found = 0;
        for (int n = 0; n < 40; ++n) {
            const QString text = gbk::decode(bodies[size_t(n) % bodies.size()]);
            const QString word = chineseRun(text, kind.characters, rng);
            t.restart();
            const qsizetype hitCount = lib.Search(word).size();
            found += size_t(hitCount);
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
                std::fprintf(stderr, "%s (%lld of %lld): %lld\n", qPrintable(word), (long long)word.size(), (long long)text.size(), (long long)hitCount);
            times.push_back(ms(t));
        }
        const Stats s = stats(times);
        std::printf("search %-13s median %.1f ms, p99 %.1f ms, max %.1f ms (%.0f hits each, at most %d)\n",
                    kind.name, s.median, s.p99, s.max, double(found) / 40, TArticleLibrary::MaxHits);
    }
    for (const char *word : {"kern", "hello Qt", "zzzz-not-there"}) {
        std::vector<double> times;
        size_t found = 0;
        for (int n = 0; n < 10; ++n) {
            t.restart();
            found = size_t(lib.Search(word).size());
            times.push_back(ms(t));
        }
        const Stats s = stats(times);
        std::printf("search \"%s\": median %.1f ms, max %.1f ms (%zu hits)\n", word, s.median, s.max, found);
    }
    return 0;
}
