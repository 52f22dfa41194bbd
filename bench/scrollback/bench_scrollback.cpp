// Scrolling and clearing against the history length: line feeds on the
// bottom row and clears that copy the screen into the history, with no
// history, 1,000 lines and the longest history. The cost per line should
// not grow with the history.

#include "terminal/termscreen.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace trevant;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds to feed the data in 2048-byte blocks into a screen with a history
// of `backRows` lines, already full so every scroll drops its oldest line.
double feed(const QByteArray &data, int backRows, bool copyBackOnClear)
{
    TTermScreen screen;
    screen.SetBackRowCount(backRows);
    if (copyBackOnClear)
        screen.SetOptions(vtoCopyBackOnClear);
    screen.GotoXY(0, screen.RowCount() - 1);
    for (int i = 0; i < backRows; ++i)
        screen.WriteStr("\n");
    QElapsedTimer t;
    t.start();
    for (qsizetype off = 0; off < data.size(); off += 2048) {
        screen.WriteBuffer(data.constData() + off, std::min<qsizetype>(2048, data.size() - off));
        screen.InvClear();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double best(const QByteArray &data, int backRows, bool copyBack)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(feed(data, backRows, copyBack));
    return median(runs);
}

} // namespace

int main()
{
    const QByteArray lineFeeds(1 << 20, '\n');
    // A screen of text and a clear that copies it into the history: 2,000
    // rounds of 25 rows of 80 columns.
    QByteArray clears;
    const QByteArray row = QByteArray(78, 'x') + "\r\n";
    for (int i = 0; i < 2000; ++i) {
        clears += "\x1b[H";
        for (int r = 0; r < 24; ++r)
            clears += row;
        clears += "\x1b[2J";
    }

    std::printf("%-34s %12s %14s\n", "history (lines)", "1 MB of LF", "per line");
    for (int back : {0, 1000, BackRowsMax}) {
        const double s = best(lineFeeds, back, false);
        std::printf("%-34d %9.1f ms %11.1f ns\n", back, s * 1e3, s * 1e9 / lineFeeds.size());
    }
    std::printf("\n%-34s %12s %14s\n", "history (lines)", "2000 clears", "per clear");
    for (int back : {25, 1000, BackRowsMax}) {
        const double s = best(clears, back, true);
        std::printf("%-34d %9.1f ms %11.2f us\n", back, s * 1e3, s * 1e6 / 2000);
    }
    return 0;
}
