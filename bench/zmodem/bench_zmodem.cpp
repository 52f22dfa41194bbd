// ZModem throughput through a real telnet server: a 20 MB random file down
// and up through busybox telnetd and the host's sz / rz (tests/zmrig),
// Trevant's engine (headless, through a real TTnCnx) side by side with the
// rig's own relay client, which runs a local rz / sz behind the same telnet
// escaping. MB/s are 10^6 bytes per second, from the transfer's start header
// to its end; the median of the runs is printed.

#include "zmodem/zmrig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

using namespace trevant;
using namespace trevant::test;

namespace {

constexpr qsizetype FileSize = 20000000;
constexpr int Runs = 3;

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One transfer by the engine; MB/s, or 0 when it failed.
double engineRun(ZmRig &rig, bool download, const QString &file, const QString &into)
{
    ZmClient client(rig.port);
    client.cnx.DownloadPath = into;
    client.uploads << file;
    if (!client.connect())
        return 0;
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
    if (!ended || client.engine()->Failed())
        return 0;
    if (download) {
        QFile got(into + QStringLiteral("/big.bin"));
        QFile sent(file);
        const bool same = got.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly) &&
                          got.readAll() == sent.readAll();
        got.remove();
        if (!same)
            return 0;
    } else if (!waitUntil([&] { return client.hostRc() >= 0; }, 20000) || client.hostRc() != 0 ||
               QFile(rig.uploadDir() + QStringLiteral("/big.bin")).size() != FileSize) {
        return 0;
    }
    return FileSize / 1e6 / secs;
}

// One transfer by the rig's relay client; MB/s, or 0 when it failed.
double relayRun(ZmRig &rig, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("python3"),
            QStringList{TREVANT_SOURCE_DIR "/tests/zmrig/zm_client.py", "--port", QString::number(rig.port)} + args);
    if (!p.waitForFinished(180000))
        return 0;
    const QString out = QString::fromLocal8Bit(p.readAll());
    const auto ok = QRegularExpression("RESULT .*ok=(\\d)").match(out);
    const auto mbps = QRegularExpression("RESULT .*mbps=([0-9.]+)").match(out);
    if (!ok.hasMatch() || ok.captured(1) != "1" || !mbps.hasMatch())
        return 0;
    return mbps.captured(1).toDouble();
}

QString figure(const QList<double> &runs)
{
    QStringList each;
    int failed = 0;
    QList<double> good;
    for (double r : runs) {
        each << (r > 0 ? QString::number(r, 'f', 1) : QStringLiteral("fail"));
        if (r > 0)
            good << r;
        else
            ++failed;
    }
    return QStringLiteral("%1 MB/s (%2)").arg(median(good), 6, 'f', 1).arg(each.join(' '));
}

// The framing alone, without the network: 20 MB encoded as sent over telnet
// to a receiver that asked for ESCCTL, and decoded again, in CPU MB/s of
// file data.
void framingFigures(const QByteArray &data)
{
    TZEncoder enc;
    enc.Configure(true, true);
    QByteArray wire;
    wire.reserve(data.size() * 2);
    QElapsedTimer clock;
    clock.start();
    for (qsizetype at = 0; at < data.size(); at += TzpModem::BlockMax)
        enc.Subpacket(wire, data.constData() + at, std::min<qsizetype>(TzpModem::BlockMax, data.size() - at),
                      ZCRCG, true);
    const double encodeSecs = clock.nsecsElapsed() / 1e9;
    TZReader reader;
    reader.Reset(true);
    reader.ExpectSubpacket(true);
    qsizetype got = 0;
    clock.restart();
    for (qsizetype at = 0; at < wire.size();) {
        qsizetype used = 0;
        if (reader.Read(wire.constData() + at, wire.size() - at, used) == TZReader::zrSubpacket)
            got += reader.DataLen();
        at += used;
    }
    const double decodeSecs = clock.nsecsElapsed() / 1e9;
    std::printf("framing, ESCCTL over telnet: encode %.0f MB/s, decode %.0f MB/s (%.2f wire bytes per byte%s)\n",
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
        {"upload", false, {}, {"--local-opt=-e", "upload", file}, "sz -e"},
        {"upload, receiver asks ESCCTL", false, {"rzopt -e"}, {"--local-opt=-e", "upload", file}, "sz -e"},
    };
    std::printf("ZModem, 20 MB random through busybox telnetd, median of %d runs\n", Runs);
    std::printf("%-30s %-34s %s\n", "", "Trevant engine", "rig relay client");
    // An argument picks the cases whose name starts with it.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case &c : cases) {
        if (!QString::fromLatin1(c.name).startsWith(only))
            continue;
        QList<double> ours, relay;
        for (int i = 0; i < Runs; ++i) {
            rig.control(QList<QByteArray>{c.download ? "mode download" : "mode upload", "file " + path,
                                          "after exit"} + c.host);
            ours << engineRun(rig, c.download, file, into.path());
            QDir(into.filePath("relay")).removeRecursively();
            rig.control(QList<QByteArray>{c.download ? "mode download" : "mode upload", "file " + path,
                                          "after exit"} + c.host);
            relay << relayRun(rig, c.relay);
        }
        std::printf("%-30s %-34s %s (%s)\n", c.name, qPrintable(figure(ours)), qPrintable(figure(relay)),
                    c.relayName);
        std::fflush(stdout);
    }
    return 0;
}
