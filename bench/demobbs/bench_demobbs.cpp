// The demonstration BBS under load, in two figures:
//  - memory per idle client: the server program's resident size before and
//    after a crowd of clients has logged in and sits on the main menu;
//  - how long one client's worst input holds the event loop: a server in
//    this process, a 1 ms timer that notes the longest gap between its
//    ticks, and a second client that asks for a redraw again and again and
//    notes the longest wait for it, while a hostile client floods the
//    server from a thread of its own (reading what comes back, so that it
//    is not dropped for not reading).
// Prints figures only.
//
//   bench_demobbs [CLIENTS]      (default 200)

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"
#include "eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace trevant;
using namespace trevant::demobbs;
using namespace trevant::test;

namespace {

// Resident size of a process in KiB, from /proc.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A client of the event loop that logs in as guest and then only listens.
struct IdleClient {
    QTcpSocket socket;
    QByteArray seen;
    bool loggingIn = false;
    bool onMenu = false;

    explicit IdleClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            seen += socket.readAll();
            if (!loggingIn && seen.contains(toGbk("请输入帐号"))) {
                loggingIn = true;
                seen.clear();
                socket.write("guest\r");
            }
            onMenu = onMenu || (loggingIn && seen.contains(toGbk("主选单")));
            if (onMenu)
                seen.clear();
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

void memoryPerIdleClient(int clients)
{
    QTemporaryDir dir;
    QProcess server;
    server.start(QStringLiteral(DEMOBBS_PROGRAM),
                 {"--port", "0", "--content", dir.path(), "--max-connections", "1000"});
    QByteArray line;
    waitUntil([&] {
        line += server.readAllStandardOutput();
        return line.contains('\n') || server.state() == QProcess::NotRunning;
    }, 20000);
    if (!line.startsWith("listening on ")) {
        std::printf("memory per idle client: the server did not start\n");
        return;
    }
    const quint16 port = quint16(line.left(line.indexOf('\n')).split(' ').last().toUInt());

    // One client first, so that what every server has anyway is counted
    // before the crowd comes.
    auto first = std::make_unique<IdleClient>(port);
    waitUntil([&] { return first->onMenu; }, 20000);
    waitUntil([] { return false; }, 500);
    const long before = residentKiB(server.processId());

    // In batches, so that the listener's backlog never overflows.
    std::vector<std::unique_ptr<IdleClient>> crowd;
    bool all = true;
    while (int(crowd.size()) < clients && all) {
        for (int i = 0; i < 20 && int(crowd.size()) < clients; ++i)
            crowd.push_back(std::make_unique<IdleClient>(port));
        all = waitUntil([&] {
            for (const auto &c : crowd)
                if (!c->onMenu)
                    return false;
            return true;
        }, 60000);
    }
    waitUntil([] { return false; }, 500);
    const long after = residentKiB(server.processId());
    std::printf("memory per idle client: %.1f KiB (%d clients on the main menu%s; server "
                "resident %ld KiB before, %ld KiB after)\n",
                double(after - before) / clients, clients, all ? "" : ", not all got there",
                before, after);
    crowd.clear();
    first.reset();
    server.terminate();
    server.waitForFinished(10000);
}

// A client on a thread of its own with a blocking socket: it reads all the
// time (keeping the last bytes to look for screens), and writes what it is
// told to, as fast as the server takes it.
class FloodClient
{
public:
    explicit FloodClient(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            closed = true;
        reader = std::thread([this] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                std::lock_guard lock(mutex);
                received += n;
                tail.append(buffer, n);
                if (tail.size() > 256 * 1024)
                    tail = tail.right(64 * 1024);
            }
            closed = true;
        });
    }
    ~FloodClient()
    {
        ::shutdown(fd, SHUT_RDWR);
        reader.join();
        ::close(fd);
    }

    bool send(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }
    qint64 mark()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    // Waits for text to arrive after the mark.
    bool waitFor(const char *utf8, qint64 since = 0, int timeoutMs = 60000)
    {
        const QByteArray text = toGbk(utf8);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline && !closed) {
            {
                std::lock_guard lock(mutex);
                const qint64 fresh = std::min<qint64>(received - since, tail.size());
                if (tail.right(fresh).contains(text))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::atomic<bool> closed{false};

private:
    int fd = -1;
    std::thread reader;
    std::mutex mutex;
    qint64 received = 0;
    QByteArray tail;
};

struct Flood {
    const char *name;
    // Brings the client where the flood starts; false when it could not.
    std::function<bool(FloodClient &)> setUp;
    QByteArray bytes;
    // Keys whose answer (the text) comes only once every key of the flood
    // has been applied.
    QByteArray end;
    const char *endText;
};

bool toMainMenu(FloodClient &c)
{
    return c.waitFor("请输入帐号") && c.send("guest\r") && c.waitFor("主选单");
}

bool toEditor(FloodClient &c)
{
    const qint64 m = c.mark();
    return toMainMenu(c) && c.send("A\r\r\x10" "flood\r\r") && c.waitFor("Ctrl-Q", m);
}

// Processor time this thread has used, in milliseconds: the work between
// two ticks, whatever else the machine does meanwhile.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Hold {
    double maxGapMs = 0;     // the longest gap between two ticks of a 1 ms timer
    double p99GapMs = 0;     // ... and the gap 99 % of them stay under
    double maxWorkMs = 0;    // the most processor time spent between two ticks
    double maxRedrawMs = 0;  // the longest wait of the other client for a redraw
    double seconds = 0;      // the flood from its first byte to its last key applied
    bool finished = false;
};

Hold holdTime(const Flood &flood)
{
    QTemporaryDir dir;
    ServerConfig config = ServerConfig::withDefaults(dir.path());
    DemoServer server(config);
    QString error;
    Hold hold;
    if (!server.start(QHostAddress::LocalHost, 0, &error))
        return hold;

    // The other client: logged in, it asks for a redraw (Ctrl-L) as soon
    // as the last one has come, and notes how long each took.
    QTcpSocket other;
    QByteArray otherSeen;
    QElapsedTimer asked;
    bool loggingIn = false, onMenu = false;
    QObject::connect(&other, &QTcpSocket::readyRead, [&] {
        otherSeen += other.readAll();
        if (!onMenu) {
            if (!loggingIn && otherSeen.contains(toGbk("请输入帐号"))) {
                loggingIn = true;
                otherSeen.clear();
                other.write("guest\r");
            }
            onMenu = loggingIn && otherSeen.contains(toGbk("主选单"));
            if (onMenu) {
                otherSeen.clear();
                asked.start();
                other.write("\x0c");
            }
            return;
        }
        if (otherSeen.contains(toGbk("主选单"))) {
            hold.maxRedrawMs = std::max(hold.maxRedrawMs, asked.nsecsElapsed() / 1e6);
            otherSeen.clear();
            asked.start();
            other.write("\x0c");
        }
    });
    other.connectToHost(QHostAddress::LocalHost, server.port());
    waitUntil([&] { return onMenu; }, 20000);

    std::atomic<bool> ready{false}, done{false};
    std::atomic<double> seconds{0};
    std::atomic<bool> ok{false};
    std::thread flooder([&] {
        FloodClient c(server.port());
        if (!flood.setUp(c)) {
            done = true;
            return;
        }
        ready = true;
        const auto start = std::chrono::steady_clock::now();
        const qint64 m = c.mark();
        ok = c.send(flood.bytes) && c.send(flood.end) && c.waitFor(flood.endText, m, 600000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
    });

    QElapsedTimer sinceTick;
    double cpuAtTick = 0;
    std::vector<double> gaps;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        if (ready && !done && sinceTick.isValid()) {
            gaps.push_back(sinceTick.nsecsElapsed() / 1e6);
            hold.maxWorkMs = std::max(hold.maxWorkMs, cpu - cpuAtTick);
        }
        sinceTick.start();
        cpuAtTick = cpu;
    });
    tick.start();
    waitUntil([&] { return done.load(); }, 900000);
    flooder.join();
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) {
        hold.maxGapMs = gaps.back();
        hold.p99GapMs = gaps[gaps.size() * 99 / 100];
    }
    hold.seconds = seconds;
    hold.finished = ok;
    return hold;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    memoryPerIdleClient(clients);

    // Ctrl-Y and Enter at the top of a post one line short of the limit:
    // a line out and a line in before all the others, again and again.
    const QByteArray stackedLines = QByteArray(1998, '\r')
        + QByteArray("\x1b[5~").repeated(100) + QByteArray("\x19\r\x1b[A").repeated(128 * 1024);
    const Flood floods[] = {
        {"none (what the machine's own load shows)", toMainMenu, {}, "C\r", "终端类型"},
        {"editor: 70,000 Enter keys, then 2 MB of letters", toEditor,
         QByteArray(70000, '\r') + QByteArray(2 * 1024 * 1024, 'x'), "\x17", "转信"},
        {"editor: 2,000 lines, then 1 MB of Ctrl-Y and Enter at the top", toEditor, stackedLines,
         "\x17", "转信"},
        {"menus: 1 MB of opening and leaving the board list", toMainMenu,
         QByteArray("A\r\x1b[D").repeated(1024 * 1024 / 6), "C\r", "终端类型"},
        {"telnet: 8 MB of option requests (IAC DO 99)", toMainMenu,
         QByteArray("\xff\xfd\x63", 3).repeated(8 * 1024 * 1024 / 3), "C\r", "终端类型"},
    };
    std::printf("one client's worst input (input per turn: %lld bytes, keys for at most %d ms):\n",
                static_cast<long long>(Session::InputPerTurn), Session::TurnMs);
    for (const Flood &f : floods) {
        const Hold h = holdTime(f);
        std::printf("  %s:\n    event loop held at most %.1f ms of processor time (%.1f ms on the "
                    "clock, 99 %% of gaps under %.1f ms); another client waited at most %.1f ms "
                    "for a redraw; the flood took %.2f s%s\n",
                    f.name, h.maxWorkMs, h.maxGapMs, h.p99GapMs, h.maxRedrawMs, h.seconds,
                    h.finished ? "" : " (did not finish)");
        std::fflush(stdout);
    }
    return 0;
}
