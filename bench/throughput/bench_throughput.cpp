// End-to-end throughput: `cat` of a large coloured GBK text through a real
// telnet server (busybox telnetd on loopback), received by a raw socket
// reader and by the Trevant window, on Qt's offscreen platform and on an X
// display (under xvfb-run), all in one run. Every contender's clock runs
// from its connection being made to the end of the stream; the order of
// the contenders alternates from round to round; after each window round
// its screen is compared with a model screen fed the stream's tail, so a
// window that dropped data cannot look fast. Prints the times, the median
// of Trevant's per-round ratios to the raw reader with their spread, and
// how responsive the window stayed during the flood: the longest a key
// press posted to the terminal waited, and the longest the event loop was
// away.
//
//   bench_throughput [MEGABYTES]        (default 50)
//   bench_throughput --flood FILE MEGABYTES   (only writes the text)
//
// The window runs in a child process of this program (--window PORT), so
// that each display gets a fresh application; its settings and data folder
// live in a temporary folder.

#include "app/trevant.h"
#include "terminal/termscreen.h"
#include "telnet/tnemulvt.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <random>
#include <vector>

using namespace trevant;

namespace {

constexpr int Rounds = 5;
constexpr int WindowTimeoutMs = 180000;

// Lines of a coloured GBK article: a colour change every few characters,
// Chinese text with some ASCII words, CR LF line ends. The characters are
// the 3760 of GB2312's first level, drawn as in real text: a few hundred
// common ones make up most of it (the k-th most common with weight 1/k).
QByteArray makeFlood(qsizetype size)
{
    static const char *const colours[] = {"\x1b[1;32m", "\x1b[0m", "\x1b[33m", "\x1b[1;31m",
                                          "\x1b[37;44m", "\x1b[36m", "\x1b[0;1;33m", "\x1b[m"};
    static const char *const words[] = {"BBS ", "hello ", "2024 ", ", ", "-- "};
    constexpr int Characters = 40 * 94;
    std::mt19937 rng(11);
    std::vector<double> weights(Characters);
    for (int k = 0; k < Characters; ++k)
        weights[size_t(k)] = 1.0 / (k + 1);
    std::discrete_distribution<int> rank(weights.begin(), weights.end());
    std::vector<int> code(Characters); // rank -> character, in no particular order
    for (int k = 0; k < Characters; ++k)
        code[size_t(k)] = k;
    std::shuffle(code.begin(), code.end(), rng);

    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        for (int cells = 0; cells < 76;) {
            if (rng() % 6 == 0)
                out += colours[rng() % std::size(colours)];
            if (rng() % 5 == 0) {
                const char *w = words[rng() % std::size(words)];
                out += w;
                cells += int(std::strlen(w));
            } else {
                const int c = code[size_t(rank(rng))];
                out += char(0xB0 + c / 94);
                out += char(0xA1 + c % 94);
                cells += 2;
            }
        }
        out += "\r\n";
    }
    out.truncate(size);
    return out;
}

// ------------------------------------------------------------ the window

struct WindowFigures {
    double seconds = -1;
    qint64 bytes = 0;
    double keyWaitMs = 0;
    double loopAwayMs = 0;
    qint64 blocks = 0; // blocks handed to the session
    qint64 paints = 0; // paint events of the terminal
    double cpuSeconds = 0; // processor time the window's process spent meanwhile
    // The terminal's size and the characters of its rows when the stream
    // ended (row by row, the cells' bytes).
    int rows = 0, cols = 0, hostRows = 0;
    QByteArray screen;
};

// The characters of a screen's rows, row after row.
QByteArray screenChars(const TTermScreen &screen)
{
    QByteArray out;
    for (int r = 0; r < screen.RowCount(); ++r)
        out.append(reinterpret_cast<const char *>(screen.GetLines(r)->Chars), screen.ColCount());
    return out;
}

// The screen a terminal of this size shows after the stream's tail: the
// last 64 kB from a line's start, more lines than any screen holds.
QByteArray modelScreen(const QByteArray &stream, int rows, int cols, int hostRows)
{
    QByteArray tail = stream.right(64 * 1024);
    tail.remove(0, tail.indexOf("\r\n") + 2);
    TTermScreen model;
    model.SetRowCount(rows);
    model.SetColCount(cols);
    model.SetHostRows(hostRows);
    model.ResetScrollRegion();
    model.WriteBuffer(tail.constData(), tail.size());
    return screenChars(model);
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs the Trevant window against the server on port and prints one line:
// seconds from session-connected (the connection made) to session-closed
// (the stream's end taken in), data bytes, the longest key wait and the
// longest event-loop absence in milliseconds, the blocks, the paints, the
// processor seconds, the terminal's rows, columns and host rows, and its
// screen's characters (base64).
int windowMain(int argc, char **argv, const QString &port)
{
    QApplication app(argc, argv);
    WindowFigures f;
    QElapsedTimer session;

    TTrevant w({"trevant", "-a", "127.0.0.1", "-p", port});
    TTnEmulVT *t = w.Terminal();
    const auto connected = t->OnSessionConnected;
    t->OnSessionConnected = [&](TTnEmulVT *sender) {
        session.start();
        f.cpuSeconds = processCpuSeconds();
        if (connected)
            connected(sender);
    };
    const auto received = t->AfterDataAvailable;
    t->AfterDataAvailable = [&](TTnEmulVT *sender, const char *data, int &len) {
        f.bytes += len;
        ++f.blocks;
        if (received)
            received(sender, data, len);
    };
    // The end of the session is the end of the measurement; the window's
    // own closed handler would only ask a question now.
    t->OnSessionClosed = [&](TTnEmulVT *) {
        f.seconds = double(session.nsecsElapsed()) / 1e9;
        f.cpuSeconds = processCpuSeconds() - f.cpuSeconds;
        const TTermScreen &screen = *t->GetScreen();
        f.rows = screen.RowCount();
        f.cols = screen.ColCount();
        f.hostRows = screen.HostRows();
        f.screen = screenChars(screen);
        app.quit();
    };

    // A key press posted every 20 ms: how long it waits for the terminal.
    struct KeyProbe : QObject {
        QElapsedTimer clock;
        qint64 postedAt = -1;
        double longestMs = 0;
        qint64 paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            if (e->type() == QEvent::KeyPress && postedAt >= 0) {
                longestMs = std::max(longestMs, double(clock.nsecsElapsed() - postedAt) / 1e6);
                postedAt = -1;
            }
            return false;
        }
    } probe;
    probe.clock.start();
    t->installEventFilter(&probe);
    QTimer keys;
    keys.setInterval(20);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (!session.isValid() || probe.postedAt >= 0)
            return;
        probe.postedAt = probe.clock.nsecsElapsed();
        // A bare Shift: it travels the whole way of a key and sends nothing.
        QCoreApplication::postEvent(t, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, {}));
        QCoreApplication::postEvent(t, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, {}));
    });
    keys.start();

    QTimer ticks;
    ticks.setInterval(5);
    qint64 lastTick = -1;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = probe.clock.nsecsElapsed();
        if (session.isValid() && lastTick >= 0)
            f.loopAwayMs = std::max(f.loopAwayMs, double(now - lastTick) / 1e6 - 5);
        lastTick = now;
    });
    ticks.start();
    QTimer::singleShot(WindowTimeoutMs, &app, &QCoreApplication::quit);

    w.show();
    app.exec();
    std::printf("%.4f %lld %.1f %.1f %lld %lld %.4f %d %d %d %s\n", f.seconds, (long long)f.bytes,
                probe.longestMs, f.loopAwayMs, (long long)f.blocks, (long long)probe.paints,
                f.cpuSeconds, f.rows, f.cols, f.hostRows,
                f.screen.isEmpty() ? "-" : f.screen.toBase64().constData());
    return f.seconds < 0 ? 1 : 0;
}

// ------------------------------------------------------------ the parent

// Reads everything the server sends, as fast as a plain socket can:
// seconds from the connection being made to the end of the stream (the
// same points as the window's clock), and the bytes.
std::pair<double, qint64> rawRead(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        qFatal("raw reader: cannot connect to port %u", port);
    QElapsedTimer t; // from the connection made, as the window's clock
    t.start();
    std::vector<char> buf(1 << 16);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        total += n;
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    return {secs, total};
}

WindowFigures runWindow(const QString &program, const QStringList &args,
                        const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    WindowFigures f;
    if (!p.waitForFinished(WindowTimeoutMs + 30000) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return f;
    }
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (v.size() == 11) {
        f.seconds = v[0].toDouble();
        f.bytes = v[1].toLongLong();
        f.keyWaitMs = v[2].toDouble();
        f.loopAwayMs = v[3].toDouble();
        f.blocks = v[4].toLongLong();
        f.paints = v[5].toLongLong();
        f.cpuSeconds = v[6].toDouble();
        f.rows = v[7].toInt();
        f.cols = v[8].toInt();
        f.hostRows = v[9].toInt();
        f.screen = v[10] == "-" ? QByteArray() : QByteArray::fromBase64(v[10]);
    }
    return f;
}

QString freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString::number(probe.serverPort());
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype megabytes = args.size() > 1 ? args[1].toLongLong() : 50;
    if (megabytes <= 0)
        qFatal("usage: bench_throughput [MEGABYTES]");
    const QString busybox = QStandardPaths::findExecutable("busybox");
    if (busybox.isEmpty()) {
        std::printf("busybox (busybox-static) not installed: nothing measured\n");
        return 0;
    }
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");

    QTemporaryDir dir;
    const QString flood = dir.filePath("flood.txt");
    const QByteArray stream = makeFlood(megabytes * 1000 * 1000);
    if (!writeFile(flood, stream))
        qFatal("cannot write %s", qPrintable(flood));
    const QString serve = dir.filePath("serve.sh");
    if (!writeFile(serve, "#!/bin/sh\nexec cat '" + QFile::encodeName(flood) + "'\n") ||
        !QFile::setPermissions(serve, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot write %s", qPrintable(serve));

    // The window's data folder and settings, away from the user's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    const QString dataDir = dir.filePath("data/Trevant");
    QDirIterator it(TREVANT_DATA_DIR, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = dataDir + '/' + QDir(TREVANT_DATA_DIR).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }

    QProcess telnetd;
    QString port;
    for (int attempt = 0; attempt < 5 && telnetd.state() != QProcess::Running; ++attempt) {
        port = freePort();
        telnetd.start(busybox, {"telnetd", "-F", "-b", "127.0.0.1:" + port, "-f", "/dev/null",
                                "-l", serve});
        telnetd.waitForStarted();
        bool listening = false;
        for (int i = 0; i < 50 && !listening; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port.toUShort());
            listening = s.waitForConnected(100);
        }
        if (!listening) {
            telnetd.kill();
            telnetd.waitForFinished();
        }
    }
    if (telnetd.state() != QProcess::Running)
        qFatal("busybox telnetd did not start");

    const QString self = QCoreApplication::applicationFilePath();
    QProcessEnvironment offscreen = env;
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    QProcessEnvironment x11 = env;
    x11.insert("QT_QPA_PLATFORM", "xcb");

    // Rounds of the three readers back to back: the ratio of each round
    // compares runs made under the same load of the machine, and their
    // median is the figure to go by on a machine that others share. The
    // raw reader goes first in even rounds and last in odd ones, so that
    // neither side always meets a cold or a warm machine.
    struct Reader {
        const char *name;
        std::vector<WindowFigures> rounds;
    };
    std::vector<std::pair<double, qint64>> raw;
    Reader off{"Trevant, offscreen", {}}, onX{"Trevant, X display (Xvfb)", {}};
    for (int round = 0; round < Rounds; ++round) {
        const bool rawFirst = round % 2 == 0;
        if (rawFirst)
            raw.push_back(rawRead(port.toUShort()));
        off.rounds.push_back(runWindow(self, {"--window", port}, offscreen));
        if (!xvfbRun.isEmpty())
            onX.rounds.push_back(runWindow(
                xvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", self, "--window", port}, x11));
        if (!rawFirst)
            raw.push_back(rawRead(port.toUShort()));
    }
    telnetd.kill();
    telnetd.waitForFinished();

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<double> rawSecs;
    for (const auto &r : raw)
        rawSecs.push_back(r.first);
    const double rawMedian = median(rawSecs);
    std::printf("cat of %lld MB of coloured GBK text through busybox telnetd, %d rounds:\n",
                (long long)megabytes, Rounds);
    std::printf("  %-26s median %6.3f s  %6.1f MB/s  (%lld bytes on the wire)\n",
                "raw socket reader", rawMedian, double(raw.front().second) / rawMedian / 1e6,
                (long long)raw.front().second);
    auto show = [&](const Reader &r) {
        std::vector<double> secs, ratios, cpu;
        WindowFigures worst;
        int wrongScreens = 0;
        for (size_t i = 0; i < r.rounds.size(); ++i) {
            const WindowFigures &f = r.rounds[i];
            if (f.seconds < 0)
                continue;
            // A round whose screen is not the stream's tail does not count.
            if (f.screen.isEmpty() || f.screen != modelScreen(stream, f.rows, f.cols, f.hostRows)) {
                ++wrongScreens;
                continue;
            }
            secs.push_back(f.seconds);
            ratios.push_back(f.seconds / raw[i].first);
            cpu.push_back(f.cpuSeconds);
            worst.keyWaitMs = std::max(worst.keyWaitMs, f.keyWaitMs);
            worst.loopAwayMs = std::max(worst.loopAwayMs, f.loopAwayMs);
            worst.bytes = f.bytes;
            worst.blocks = f.blocks;
            worst.paints = std::max(worst.paints, f.paints);
        }
        if (secs.size() < r.rounds.size()) {
            std::printf("  %-26s %d of %d runs did not finish, %d ended on a screen other than "
                        "the stream's tail (not counted)\n",
                        r.name, int(r.rounds.size() - secs.size()) - wrongScreens,
                        int(r.rounds.size()), wrongScreens);
            if (secs.empty())
                return;
        }
        std::printf("  %-26s median %6.3f s  %6.1f MB/s  processor %.3f s\n", r.name,
                    median(secs), double(worst.bytes) / median(secs) / 1e6, median(cpu));
        std::printf("  %-26s ratio to the raw reader: median %.2f, spread %.2f-%.2f over %d "
                    "rounds; screen equal to the model's in each\n",
                    "", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), int(ratios.size()));
        std::printf("  %-26s key wait <= %.0f ms, event loop away <= %.0f ms; %lld data bytes "
                    "in %lld blocks, <= %lld paints\n",
                    "", worst.keyWaitMs, worst.loopAwayMs, (long long)worst.bytes,
                    (long long)worst.blocks, (long long)worst.paints);
    };
    show(off);
    if (xvfbRun.isEmpty())
        std::printf("  %-26s (xvfb-run not installed)\n", onX.name);
    else
        show(onX);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // For profiling by hand: --flood FILE MEGABYTES writes the text and ends.
    if (argc == 4 && std::strcmp(argv[1], "--flood") == 0) {
        QCoreApplication app(argc, argv);
        return writeFile(QString::fromLocal8Bit(argv[2]),
                         makeFlood(QByteArray(argv[3]).toLongLong() * 1000 * 1000))
                   ? 0
                   : 1;
    }
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--window") == 0)
            return windowMain(argc, argv, QString::fromLatin1(argv[i + 1]));
    return benchMain(argc, argv);
}
