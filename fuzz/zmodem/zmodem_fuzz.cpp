// The ZModem receiver on hostile senders. The input describes a sender:
// headers (hex, binary with CRC-16 or CRC-32) of any type and position,
// file information with hostile names, data subpackets with every frame
// end, cancels, the closing "OO" and raw noise, all framed with correct
// CRCs (so the engine gets past its checks) unless the input damages a
// frame; the stream goes through the telnet layer or not, and reaches the
// engine in chunks of varying size. Checked, from the promises in
// zpmodem.h and tpzfiles.h:
//  - the engine takes at most the bytes offered;
//  - a download's offset only grows while the same file is received;
//  - nothing is written outside the download folder, no existing file or
//    link in it is followed or replaced, and a name without ".part" is a
//    file the engine reported complete;
//  - every way out closes the file: no descriptor is left open once a
//    transfer has ended, nor after the engine is gone;
//  - every transfer ends: a silent sender is given up, a closed connection
//    ends it at once, and a failure says why.

#include "../common/fuzzinput.h"
#include "../common/loopback.h"

#include "zmodem/tpzfiles.h"
#include "zmodem/zframe.h"
#include "zmodem/zpmodem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

std::unique_ptr<QTemporaryDir> scratch;

class TFuzzLink : public TZLink
{
public:
    bool IsConnected() const override { return connected; }
    int Send(const char *, int len) override { return connected ? len : -1; }
    qint64 BytesToWrite() const override { return 0; }
    void Flush() override {}
    bool UseSSH() const override { return ssh; }
    void ToTerminal(const QByteArray &bytes) override
    {
        terminal += bytes;
        gaveBack = true;
    }

    bool connected = true;
    bool ssh = false;
    bool gaveBack = false;
    QByteArray terminal;
};

int OpenDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Names a hostile sender may use.
QByteArray FileName(TFuzzInput &in)
{
    static const char *const names[] = {
        "report.txt",  "../../outside.txt", "/etc/passwd-copy", "a/b\\c.txt",   "..",
        ".",           "",                  "link",             "existing",    "x.part",
        "\xb2\xe2\xca\xd4.txt",  "\xb1\x5c\xb2\x7c.txt", "tab\there\x7f", "con",  "\xff\xfe\xfd",
        "name\r\n\x1b[31m",
    };
    if (in.Range(0, 3) != 0)
        return names[in.Range(0, int(std::size(names)) - 1)];
    if (in.Bool()) {
        const int n = in.Range(150, 400);
        return QByteArray(n, char('a' + in.Range(0, 25)));
    }
    QByteArray raw;
    for (int n = in.Range(0, 24); n > 0; --n)
        raw.append(char(in.Byte()));
    return raw;
}

class TSender
{
public:
    TSender(TFuzzInput &in, bool telnet) : in(in) { enc.Configure(telnet, in.Bool()); }

    // One step of the sender; false once the input is used up.
    // Whether a name the sender gave is stored with a ".part" ending of
    // its own.
    bool sentPartName = false;

    bool Step(QByteArray &out)
    {
        if (in.Empty())
            return false;
        const qsizetype start = out.size();
        switch (in.Range(0, 12)) {
        case 0: Header(out, TZHeader::At(ZRQINIT, 0)); break;
        case 1: case 2: {
            Header(out, TZHeader::At(ZFILE, 0));
            const QByteArray name = FileName(in);
            sentPartName |= SafeFileName(name).endsWith(QStringLiteral(".part"));
            const qint64 fileSize = in.Range(-1, 70000);
            const qint64 modTime = in.Bool() ? -1 : in.Range(0, 0x7fff) * 65536;
            const QByteArray info = BuildFileInfo(name, fileSize, modTime);
            enc.Subpacket(out, info.constData(), info.size(), ZCRCW, crc32);
            sent = 0;
            break;
        }
        case 3: Header(out, TZHeader::At(ZDATA, Position())); break;
        case 4: case 5: case 6: {
            static const uint8_t ends[] = {ZCRCG, ZCRCQ, ZCRCW, ZCRCE};
            const QByteArray data = in.TakeData(size_t(in.Range(0, 1200)));
            enc.Subpacket(out, data.constData(), data.size(), ends[in.Range(0, 3)], crc32);
            sent += data.size();
            break;
        }
        case 7: Header(out, TZHeader::At(ZEOF, Position())); break;
        case 8: Header(out, TZHeader::At(ZFIN, 0)); break;
        case 9: {
            TZHeader h;
            h.Type = uint8_t(in.Range(0, 20));
            for (uint8_t &b : h.Data)
                b = uint8_t(in.Byte());
            Header(out, h);
            if (h.Type == ZSINIT || h.Type == ZCOMMAND) {
                const QByteArray data = in.TakeData(size_t(in.Range(0, 40)));
                enc.Subpacket(out, data.constData(), data.size(), ZCRCW, crc32);
            }
            break;
        }
        case 10: out += in.TakeData(size_t(in.Range(1, 64))); break; // noise or host text
        case 11: // a cancel, or the closing "OO"
            out += in.Bool() ? QByteArray(5, char(ZDLE)) + QByteArray(5, '\b') : QByteArray("OO");
            break;
        case 12:
            // Line damage in what was just framed.
            if (out.size() > start || !out.isEmpty()) {
                const qsizetype at = in.Range(0, int(std::min<qsizetype>(out.size(), 60000)) - 1);
                out[out.size() - 1 - at] = char(out[out.size() - 1 - at] ^ (1 << in.Range(0, 7)));
            }
            break;
        }
        return true;
    }

private:
    // Where the data sent for this file ends, or anywhere.
    uint32_t Position() { return in.Bool() ? uint32_t(sent) : uint32_t(in.Range(0, 70000)); }

    void Header(QByteArray &out, const TZHeader &h)
    {
        switch (in.Range(0, 2)) {
        case 0: enc.HexHeader(out, h); crc32 = false; break;
        case 1: enc.BinaryHeader(out, h, false); crc32 = false; break;
        case 2: enc.BinaryHeader(out, h, true); crc32 = true; break;
        }
    }

    TFuzzInput &in;
    TZEncoder enc;
    bool crc32 = false;
    qint64 sent = 0;
};

// Everything in the folder, as names marked with their kind: "name" for a
// plain file, "name/" for a folder, "name@" for a link, "name?" otherwise.
QStringList Entries(const QString &folder)
{
    QStringList list;
    const QByteArray path = QFile::encodeName(folder);
    if (DIR *d = opendir(path.constData())) {
        while (dirent *e = readdir(d)) {
            const QByteArray name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st{};
            lstat((path + '/' + name).constData(), &st);
            const char *kind = S_ISREG(st.st_mode) ? "" : S_ISDIR(st.st_mode) ? "/"
                               : S_ISLNK(st.st_mode)                     ? "@"
                                                                         : "?";
            list << QFile::decodeName(name) + QLatin1String(kind);
        }
        closedir(d);
    }
    list.sort();
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    scratch = ScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    // A fresh folder per run: the download folder, with a file and a link
    // that must stay as they are, inside a parent that must stay empty.
    static int runs = 0;
    const QString parent = scratch->filePath(QString::number(++runs));
    const QString folder = parent + QStringLiteral("/down");
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/existing"));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    FUZZ_CHECK(QFile::link(parent + QStringLiteral("/outside.txt"),
                           folder + QStringLiteral("/link")));
    const QStringList before = Entries(folder);
    const int descriptors = OpenDescriptors();

    {
        auto owned = std::make_unique<TFuzzLink>();
        TFuzzLink *link = owned.get();
        link->ssh = in.Bool();
        TzpModem engine(std::move(owned), nullptr);
        engine.DownloadPath = folder;
        engine.Timeout = 5;
        engine.TextGrace = 5;
        engine.InitParser();
        engine.PrepareReceive();

        TSender sender(in, !link->ssh);
        QByteArray stream;
        qint64 lastOffset = 0;
        QString lastName;
        int lastCompleted = 0;
        bool ended = false;
        while (!ended && sender.Step(stream)) {
            // The stream reaches the engine in chunks, as the socket reads it.
            while (!stream.isEmpty() && !ended) {
                const qsizetype n = std::min<qsizetype>(stream.size(), in.Range(1, 2048));
                const qsizetype used = engine.ProcessZModemReceive(stream.constData(), n);
                FUZZ_CHECK(used >= 0 && used <= n);
                stream.remove(0, used);
                ended = used < n || !engine.Running() || link->gaveBack;
                if (engine.Figures().FileName == lastName
                    && engine.CompletedFiles().size() == lastCompleted)
                    FUZZ_CHECK_MSG(engine.Offset() >= lastOffset, "offset %lld after %lld",
                                   (long long)engine.Offset(), (long long)lastOffset);
                lastOffset = engine.Offset();
                lastName = engine.Figures().FileName;
                lastCompleted = int(engine.CompletedFiles().size());
            }
            if (in.Range(0, 7) == 0)
                QCoreApplication::processEvents();
        }

        // The sender goes quiet, or the connection closes: either way the
        // transfer ends, and says why when it failed.
        if (engine.Running()) {
            // Giving up on a silent sender takes the engine's watchdog about
            // a second, so only a few runs wait for it.
            if (in.Range(0, 63) != 63) {
                link->connected = false;
                engine.ConnectionClosed();
                FUZZ_CHECK(!engine.Running());
            } else {
                FUZZ_CHECK_MSG(waitUntil([&] { return !engine.Running(); }, 20000),
                               "a silent sender was never given up");
            }
        }
        if (engine.Failed())
            FUZZ_CHECK(!engine.Figures().Status.isEmpty());
        FUZZ_CHECK_MSG(OpenDescriptors() == descriptors, "a file is left open after the transfer");

        // Files the engine reports complete are there under their names.
        // A complete file ends in ".part" only when the sender named it so:
        // the engine keeps the name it was given ("x.part" is written as
        // "x.part.part" and renamed), and an unfinished download of "x" is
        // never mistaken for it, as names taken are numbered.
        for (const QString &path : engine.CompletedFiles()) {
            FUZZ_CHECK(QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath());
            FUZZ_CHECK(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            FUZZ_CHECK(sender.sentPartName || !path.endsWith(QStringLiteral(".part")));
        }
        QStringList complete;
        for (const QString &path : engine.CompletedFiles())
            complete << QFileInfo(path).fileName();
        for (const QString &name : Entries(folder)) {
            if (before.contains(name))
                continue;
            FUZZ_CHECK_MSG(!name.endsWith('/') && !name.endsWith('@') && !name.endsWith('?'),
                           "%s made in the download folder", qPrintable(name));
            if (!name.endsWith(QStringLiteral(".part")))
                FUZZ_CHECK_MSG(complete.contains(name), "%s is no complete download",
                               qPrintable(name));
        }
    }
    DeleteLaterObjects();
    FUZZ_CHECK_MSG(OpenDescriptors() == descriptors, "a file is left open by the engine");

    // Nothing beside the folder, and what was there stays.
    FUZZ_CHECK_MSG(Entries(parent) == QStringList{QStringLiteral("down/")}, "beside the folder: %s",
                   qPrintable(Entries(parent).join(QStringLiteral(", "))));
    QFile existing(folder + QStringLiteral("/existing"));
    FUZZ_CHECK(existing.open(QIODevice::ReadOnly) && existing.readAll() == "keep");
    FUZZ_CHECK(QFileInfo(folder + QStringLiteral("/link")).isSymLink());
    FUZZ_CHECK(!QFileInfo::exists(parent + QStringLiteral("/outside.txt")));
    QDir(parent).removeRecursively();
    return 0;
}
