// ZModem throughput through a real telnet server: a 20 MB random file down
// and up through busybox telnetd and the host's sz / rz (tests/zmrig),
// Trevant's engine (headless, through a real TTnCnx) side by side with the
// rig's own relay client, which runs a local rz / sz behind the same telnet
// escaping. MB/s are 10^6 bytes per second, from the transfer's start header
// to its end; the median of the runs is printed, with the CPU time each
// client spent.
//
// Over telnet the engine asks the host's sz to escape every control byte
// (ESCCTL), so that no raw CR or NUL meets the telnet server: about a quarter
// more bytes cross the pty, the server and the socket, and sz spends about
// twice the CPU. The first download row sets it against a plain rz, the
// second against rz -e, which receives the same stream as the engine.

#include "zmodem/zmrig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace trevant;
using namespace trevant::test;

namespace {

constexpr qsizetype FileSize = 20000000;
constexpr int Runs = 3;

// CPU seconds (user and system) used so far by this process or by its
// waited-for children.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double mbps = 0; // 0: failed
    double cpu = 0;  // the client's CPU seconds
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One transfer by the engine.
Run engineRun(ZmRig &rig, bool download, const QString &file, const QString &into)
{
    ZmClient client(rig.port);
    client.cnx.DownloadPath = into;
    client.uploads << file;
    if (!client.connect())
        return {};
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    bool started = false;
    const bool ended = waitUntil([&] {
        if (!started && client.cnx.ZModemMode() != smNone) {
            started = true;
            clock.start();
        }
        return started && !client.engine()->Running() && client.engine()->State() != TzpModem::rzCleanUp;
    }, 120000);
    const double secs = started ? clock.nsecsElapsed() / 1e9 : 0;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    if (!ended || client.engine()->Failed())
        return {};
    if (download) {
        QFile got(into + QStringLiteral("/big.bin"));
        QFile sent(file);
        const bool same = got.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly) &&
                          got.readAll() == sent.readAll();
        got.remove();
        if (!same)
            return {};
    } else if (!waitUntil([&] { return client.hostRc() >= 0; }, 20000) || client.hostRc() != 0 ||
               QFile(rig.uploadDir() + QStringLiteral("/big.bin")).size() != FileSize) {
        return {};
    }
    return {FileSize / 1e6 / secs, cpu};
}

// One transfer by the rig's relay client (its CPU: itself and its rz or sz).
Run relayRun(ZmRig &rig, const QStringList &args)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("python3"),
            QStringList{TREVANT_SOURCE_DIR "/tests/zmrig/zm_client.py", "--port", QString::number(rig.port)} + args);
    if (!p.waitForFinished(180000))
        return {};
    const double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    const QString out = QString::fromLocal8Bit(p.readAll());
    const auto ok = QRegularExpression("RESULT .*ok=(\\d)").match(out);
    const auto mbps = QRegularExpression("RESULT .*mbps=([0-9.]+)").match(out);
    if (!ok.hasMatch() || ok.captured(1) != "1" || !mbps.hasMatch())
        return {};
    return {mbps.captured(1).toDouble(), cpu};
}

// "median MB/s (each run), median client CPU seconds".
QString figure(const QList<Run> &runs)
{
    QStringList each;
    QList<double> good, cpu;
    for (const Run &r : runs) {
        each << (r.mbps > 0 ? QString::number(r.mbps, 'f', 1) : QStringLiteral("fail"));
        if (r.mbps > 0) {
            good << r.mbps;
            cpu << r.cpu;
        }
    }
    return QStringLiteral("%1 MB/s (%2) cpu %3 s").arg(median(good), 5, 'f', 1).arg(each.join(' ')).arg(median(cpu), 0, 'f', 2);
}

// The framing alone, without the network: 20 MB encoded as sent over telnet
// to a receiver that asked for ESCCTL, and decoded again, in MB of file
// data per CPU second.
void framingFigures(const QByteArray &data)
{
    TZEncoder enc;
    enc.Configure(true, true);
    QByteArray wire;
    wire.reserve(data.size() * 2);
    double cpu = cpuSeconds(RUSAGE_SELF);
    for (qsizetype at = 0; at < data.size(); at += TzpModem::BlockMax)
        enc.Subpacket(wire, data.constData() + at, std::min<qsizetype>(TzpModem::BlockMax, data.size() - at),
                      ZCRCG, true);
    const double encodeSecs = cpuSeconds(RUSAGE_SELF) - cpu;
    TZReader reader;
    reader.Reset(true);
    reader.ExpectSubpacket(true);
    qsizetype got = 0;
    cpu = cpuSeconds(RUSAGE_SELF);
    for (qsizetype at = 0; at < wire.size();) {
        qsizetype used = 0;
        if (reader.Read(wire.constData() + at, wire.size() - at, used) == TZReader::zrSubpacket)
            got += reader.DataLen();
        at += used;
    }
    const double decodeSecs = cpuSeconds(RUSAGE_SELF) - cpu;
    std::printf("framing, ESCCTL over telnet: encode %.0f MB/s, decode %.0f MB/s of CPU time "
                "(%.2f wire bytes per byte%s)\n",
                data.size() / 1e6 / encodeSecs, data.size() / 1e6 / decodeSecs,
                double(wire.size()) / double(data.size()), got == data.size() ? "" : ", DECODE MISMATCH");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    framingFigures(randomBytes(FileSize, 1));
    ZmRig rig;
    QString error;
    if (!rig.start(error)) {
        std::printf("ZModem benchmark skipped: %s\n", qPrintable(error));
        return 0;
    }
    const QByteArray path = rig.file("big.bin");
    writeRaw(path, randomBytes(FileSize, 20240601));
    const QString file = QFile::decodeName(path);
    QTemporaryDir into;

    struct Case {
        const char *name;
        bool download;
        QList<QByteArray> host;     // extra control lines
        QStringList relay;          // the relay client's arguments
        const char *relayName;
    };
    const Case cases[] = {
        {"download", true, {"szopt -q"}, {"download", "--dir", into.filePath("relay")}, "rz"},
        {"download, both ask ESCCTL", true, {"szopt -q"},
         {"--local-opt=-e", "download", "--dir", into.filePath("relay")}, "rz -e"},
        {"upload", false, {}, {"--local-opt=-e", "upload", file}, "sz -e"},
        {"upload, receiver asks ESCCTL", false, {"rzopt -e"}, {"--local-opt=-e", "upload", file}, "sz -e"},
    };
    std::printf("ZModem, 20 MB random through busybox telnetd, median of %d runs\n", Runs);
    std::printf("(cpu: the client's own CPU seconds for the 20 MB, a figure the machine's load\n"
                " does not change much; the relay's includes its local rz or sz)\n");
    std::printf("%-30s %-44s %s\n", "", "Trevant engine", "rig relay client");
    // An argument picks the cases whose name starts with it.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case &c : cases) {
        if (!QString::fromLatin1(c.name).startsWith(only))
            continue;
        QList<Run> ours, relay;
        for (int i = 0; i < Runs; ++i) {
            rig.control(QList<QByteArray>{c.download ? "mode download" : "mode upload", "file " + path,
                                          "after exit"} + c.host);
            ours << engineRun(rig, c.download, file, into.path());
            QDir(into.filePath("relay")).removeRecursively();
            rig.control(QList<QByteArray>{c.download ? "mode download" : "mode upload", "file " + path,
                                          "after exit"} + c.host);
            relay << relayRun(rig, c.relay);
        }
        std::printf("%-30s %-44s %s (%s)\n", c.name, qPrintable(figure(ours)), qPrintable(figure(relay)),
                    c.relayName);
        std::fflush(stdout);
    }
    return 0;
}
