// Emulator throughput, on two generated GBK streams: a line-oriented flood
// (text scrolling up with CR LF) and cursor-addressed BBS screens (every row
// rewritten with ESC[r;cH and ESC[K, colour changes every few characters,
// DEC boxes, a scrolling region, a status line), and on the recorded
// session of a real BBS. Each goes through
// TTermScreen in 2048-byte blocks (MB/s, median of several runs) and through
// libvterm's screen layer as a peer, in this process; the screens also go
// through the dump tool and a libvterm dump program as whole processes
// (processor time, start-up included). Last, the time of one full repaint of
// a colourful 80 x 25 GBK screen into an offscreen image.

#include "bbsscreens.h"
#include "bbsstream.h"
#include "terminal/emulvt.h"
#include "terminal/termscreen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern "C" {
#include <vterm.h>
}

extern char **environ;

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
double feedTermScreen(const QByteArray &data, bool xlat, Write write)
{
    TTermScreen screen;
    screen.SetXlatOn(xlat);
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

void compareInProcess(const char *title, const QByteArray &data, bool xlat, int runs)
{
    const double mb = double(data.size()) / (1 << 20);
    std::vector<double> perByte, blocks, peer;
    for (int i = 0; i < runs; ++i) {
        perByte.push_back(mb / feedTermScreen(data, xlat, [](TTermScreen &s, const char *p, qsizetype n) {
            for (qsizetype i = 0; i < n; ++i)
                s.WriteChar(static_cast<unsigned char>(p[i]));
        }));
        blocks.push_back(mb / feedTermScreen(data, xlat, [](TTermScreen &s, const char *p, qsizetype n) {
            s.WriteBuffer(p, n);
        }));
        peer.push_back(mb / feedLibvterm(data));
    }
    const double o = median(blocks), p = median(peer);
    std::printf("%s: %.0f MB, 2048-byte blocks, median of %d runs\n", title, mb, runs);
    std::printf("  TTermScreen::WriteChar byte by byte: %7.1f MB/s\n", median(perByte));
    std::printf("  TTermScreen::WriteBuffer per block:  %7.1f MB/s\n", o);
    std::printf("  libvterm screen layer, same bytes:   %7.1f MB/s\n", p);
    std::printf("  ratio (block write / libvterm):      %7.1fx\n", o / p);
}

// The processor seconds (user and system) a program takes on the file,
// output discarded; negative when it cannot be run.
double processSeconds(const char *program, const std::vector<const char *> &options,
                      const QString &file)
{
    const QByteArray path = file.toLocal8Bit();
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const char *o : options)
        argv.push_back(const_cast<char *>(o));
    argv.push_back(const_cast<char *>(path.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void compareProcesses(const QByteArray &data, int runs)
{
    QTemporaryFile file;
    if (!file.open() || file.write(data) != data.size() || !file.flush()) {
        std::printf("dump tools: cannot write the stream to a temporary file\n");
        return;
    }
    const double mb = double(data.size()) / (1 << 20);
    std::printf("dump tools on the BBS screens: %.0f MB file, processor time per run, median of %d\n",
                mb, runs);
    const struct {
        const char *label;
        std::vector<const char *> options;
    } variants[] = {{"", {}}, {" --xlat", {"--xlat"}}};
    std::vector<double> peer;
    for (int i = 0; i < runs; ++i)
        peer.push_back(processSeconds(VTERM_DUMP, {}, file.fileName()));
    const double p = median(peer);
    for (const auto &v : variants) {
        std::vector<double> own;
        for (int i = 0; i < runs; ++i)
            own.push_back(processSeconds(TREVANT_VTDUMP, v.options, file.fileName()));
        const double o = median(own);
        if (o <= 0 || p <= 0) {
            std::printf("  trevant-vtdump%s or vterm-dump did not run\n", v.label);
            continue;
        }
        std::printf("  trevant-vtdump%-7s %7.3f s  (%7.1f MB/s)\n", v.label, o, mb / o);
        std::printf("  vterm-dump (libvterm)  %7.3f s  (%7.1f MB/s)\n", p, mb / p);
        std::printf("  ratio (libvterm / trevant-vtdump%s): %.1fx\n", v.label, p / o);
    }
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
    const int runs = 7;
    const QByteArray flood = bench::BbsStream().generate(16 << 20);
    const QByteArray screens = bench::BbsScreens().generate(16 << 20);
    compareInProcess("line-oriented BBS stream", flood, false, runs);
    compareInProcess("cursor-addressed BBS screens", screens, false, runs);
    compareInProcess("the same screens, line-drawing translation on", screens, true, runs);
    // The recorded session of a real BBS (login, menus, lists, articles,
    // the editor), over and over.
    QByteArray walk;
    for (const QFileInfo &raw : QDir(TREVANT_FIXTURES "/bbs-walk").entryInfoList({"*.raw"}, QDir::Files, QDir::Name)) {
        QFile f(raw.filePath());
        if (f.open(QIODevice::ReadOnly))
            walk += f.readAll();
    }
    if (!walk.isEmpty()) {
        QByteArray repeated;
        while (repeated.size() < (16 << 20))
            repeated += walk;
        compareInProcess("the recorded BBS walk, repeated", repeated, false, runs);
    }
    compareProcesses(screens, 5);

    // A colourful GBK screen: the last screen of the line-oriented stream.
    TEmulVT term;
    QFont f = term.GetFont();
    f.setPixelSize(16);
    term.SetFont(f);
    term.SetLineHeight(12);
    term.SetCharWidth(8);
    term.resize(3 + 80 * 8 + 4, 2 + 25 * 16 + 4);
    term.WriteStr(flood.right(64 * 1024));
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
