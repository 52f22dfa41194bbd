// Start-up: the time from starting the program to its first painted
// frame, and its memory once it has connected to a BBS and sits idle (the
// browser, editor and settings pages not opened). Each round starts a fresh
// process of this program that runs the Trevant window as the program does
// (--window), connected to a small BBS screen served here on loopback, and,
// for comparison, a bare Qt window that paints an empty main
// window and connects nowhere (startup_bare_window, a program of its own
// that links Qt Widgets only). Prints every round and the medians.
//
//   bench_startup [ROUNDS]     (default 7)
//
// The window's settings and data folder live in a temporary folder, filled
// from the shipped data files. The platform is the environment's
// (QT_QPA_PLATFORM, offscreen under `make bench`).

#include "app/appsetup.h"
#include "app/trevant.h"
#include "frameprobe.h"
#include "telnet/tnemulvt.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace trevant;
using namespace trevant::bench;

namespace {

constexpr int RoundTimeoutMs = 60000;

// The child: the program's window, as main() makes it, connected to PORT.
int runWindow(int argc, char **argv, const QString &port)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SetUpApplication(app);
    FirstFrame frame;
    TTrevant w({"trevant", "-a", "127.0.0.1", "-p", port});
    w.installEventFilter(&frame);
    w.show();
    // Connected, the screen shown, then idle.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.StatusText(0) == QLatin1String("Connected") &&
            w.Terminal()->ReadLine(0)->Chars[0] != ' ') {
            poll.stop();
            QTimer::singleShot(IdleMs, &reportMemoryAndQuit);
        }
    });
    poll.start();
    return app.exec();
}

// A BBS screen: a coloured GBK main menu.
QByteArray bbsScreen()
{
    QByteArray s = "\x1b[H\x1b[J\x1b[1;33;44m";
    s += "\xD6\xF7\xD1\xA1\xB5\xA5"; // 主选单
    s += "\x1b[m\r\n";
    for (int row = 2; row < 24; ++row) {
        s += "\x1b[" + QByteArray::number(row) + ";10H\x1b[1;3" + QByteArray::number(row % 7 + 1) + "m";
        s += "(" + QByteArray(1, char('A' + row)) + ") \xBD\xF8\xC8\xEB\xCC\xD6\xC2\xDB\xC7\xF8"; // 进入讨论区
        s += "\x1b[m";
    }
    return s;
}

struct Round {
    double paintMs = -1, cpuMs = -1;
    double rssMb = -1, pssMb = -1;
};

// Starts a child (this program in window mode, or the bare window) and
// reads its figures.
Round runChild(const QString &program, const QStringList &args, const QTemporaryDir &home)
{
    Round r;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QByteArray out;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { out += child.readAllStandardOutput(); });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(RoundTimeoutMs, &loop, &QEventLoop::quit);
    const qint64 start = monotonicNs();
    child.start(program, args);
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    out += child.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == "painted") {
            r.paintMs = double(f[1].toLongLong() - start) / 1e6;
            r.cpuMs = f[2].toDouble() / 1000;
        }
        else if (f.size() == 3 && f[0] == "memory") {
            r.rssMb = f[1].toDouble() / 1024;
            r.pssMb = f[2].toDouble() / 1024;
        }
    }
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int runBench(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data/Trevant"));
    QDirIterator it(QStringLiteral(TREVANT_DATA_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = data + "/" + QDir(QStringLiteral(TREVANT_DATA_DIR)).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->write(bbsScreen());
        }
    });

    std::printf("start to first painted frame, and memory idle after connecting (%s platform)\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
    std::vector<double> paint, cpu, rss, pss, barePaint, bareCpu, bareRss;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order, so that neither always runs on a warmer cache.
        Round t, b;
        const QStringList windowArgs{QStringLiteral("--window"), QString::number(server.serverPort())};
        const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_bare_window");
        if (i % 2 == 0) {
            t = runChild(QCoreApplication::applicationFilePath(), windowArgs, home);
            b = runChild(bare, {}, home);
        } else {
            b = runChild(bare, {}, home);
            t = runChild(QCoreApplication::applicationFilePath(), windowArgs, home);
        }
        std::printf("round %d: Trevant %6.1f ms (processor %5.1f ms)  RSS %5.1f MB  PSS %5.1f MB   "
                    "bare Qt window %6.1f ms (processor %5.1f ms)  RSS %5.1f MB\n",
                    i + 1, t.paintMs, t.cpuMs, t.rssMb, t.pssMb, b.paintMs, b.cpuMs, b.rssMb);
        std::fflush(stdout);
        if (t.paintMs > 0 && t.rssMb > 0) {
            paint.push_back(t.paintMs);
            cpu.push_back(t.cpuMs);
            rss.push_back(t.rssMb);
            pss.push_back(t.pssMb);
        }
        if (b.paintMs > 0) {
            barePaint.push_back(b.paintMs);
            bareCpu.push_back(b.cpuMs);
            bareRss.push_back(b.rssMb);
        }
    }
    if (paint.empty()) {
        std::printf("no round finished\n");
        return 1;
    }
    std::printf("median: Trevant %.1f ms to the first frame (%.1f-%.1f; processor %.1f ms), "
                "RSS %.1f MB, PSS %.1f MB idle after connecting;\n"
                "        bare Qt window %.1f ms (processor %.1f ms), RSS %.1f MB; "
                "Trevant/bare %.2fx (processor %.2fx)\n",
                median(paint), *std::min_element(paint.begin(), paint.end()),
                *std::max_element(paint.begin(), paint.end()), median(cpu), median(rss), median(pss),
                median(barePaint), median(bareCpu), median(bareRss), median(paint) / median(barePaint),
                median(cpu) / median(bareCpu));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && !std::strcmp(argv[1], "--window"))
        return runWindow(argc, argv, QString::fromLatin1(argv[2]));
    return runBench(argc, argv);
}
