// Emulator throughput: the generated BBS stream through TTermScreen in
// 2048-byte blocks (MB/s, median of several runs), the same bytes through
// libvterm's screen layer as a peer, and the time of one full repaint of a
// colourful 80 x 25 GBK screen into an offscreen image.

#include "bbsstream.h"
#include "terminal/emulvt.h"
#include "terminal/termscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <vterm.h>
}

using namespace trevant;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds to feed the data through a fresh screen in 2048-byte blocks;
// write(screen, block, size) writes one block.
template <typename Write>
double feedTermScreen(const QByteArray &data, Write write)
{
    TTermScreen screen;
    QElapsedTimer t;
    t.start();
    for (qsizetype off = 0; off < data.size(); off += 2048) {
        write(screen, data.constData() + off, std::min<qsizetype>(2048, data.size() - off));
        screen.InvClear();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double feedLibvterm(const QByteArray &data)
{
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen *vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    QElapsedTimer t;
    t.start();
    for (qsizetype off = 0; off < data.size(); off += 2048) {
        const qsizetype n = std::min<qsizetype>(2048, data.size() - off);
        vterm_input_write(vt, data.constData() + off, size_t(n));
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    vterm_free(vt);
    return s;
}

long peakRssKb()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray data = bench::BbsStream().generate(16 << 20);
    const double mb = double(data.size()) / (1 << 20);
    const int runs = 7;

    std::vector<double> perByte, blocks, peer;
    for (int i = 0; i < runs; ++i) {
        perByte.push_back(mb / feedTermScreen(data, [](TTermScreen &s, const char *p, qsizetype n) {
            for (qsizetype i = 0; i < n; ++i)
                s.WriteChar(static_cast<unsigned char>(p[i]));
        }));
        blocks.push_back(mb / feedTermScreen(data, [](TTermScreen &s, const char *p, qsizetype n) {
            s.WriteBuffer(p, n);
        }));
        peer.push_back(mb / feedLibvterm(data));
    }
    const double o = median(blocks), p = median(peer);
    std::printf("generated BBS stream: %.0f MB, 2048-byte blocks, median of %d runs\n", mb, runs);
    std::printf("  TTermScreen::WriteChar byte by byte: %7.1f MB/s\n", median(perByte));
    std::printf("  TTermScreen::WriteBuffer per block:  %7.1f MB/s\n", o);
    std::printf("  libvterm screen layer, same bytes:   %7.1f MB/s\n", p);
    std::printf("  ratio (block write / libvterm):      %7.1fx\n", o / p);

    // A colourful GBK screen: the last screen of the generated stream.
    TEmulVT term;
    QFont f = term.GetFont();
    f.setPixelSize(16);
    term.SetFont(f);
    term.SetLineHeight(12);
    term.SetCharWidth(8);
    term.resize(3 + 80 * 8 + 4, 2 + 25 * 16 + 4);
    term.WriteStr(data.right(64 * 1024));
    term.UpdateScreen();
    QImage img(term.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter painter(&img);
        term.DrawEmulVT(painter, term.rect());
        painter.end();
        paints.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("full repaint of an 80 x 25 colourful GBK screen: %.3f ms (median of 200)\n",
                median(paints));
    std::printf("peak memory: %ld kB\n", peakRssKb());
    return 0;
}
