// The engine's state machines, driven headless: a scripted peer built from
// the framing code on one side, a stand-in connection that records what the
// engine sends on the other. Then the trigger, through a real TTnCnx and a
// scripted host.

#include "../telnet/tnhost.h"
#include "zmodem/zpmodem.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace trevant;
using namespace trevant::test;

namespace {

struct FakeLink : TZLink {
    QByteArray sent;
    QByteArray terminal;
    bool connected = true;
    bool ssh = false;

    bool IsConnected() const override { return connected; }
    int Send(const char *b, int n) override
    {
        if (!connected)
            return -1;
        sent.append(b, n);
        return n;
    }
    qint64 BytesToWrite() const override { return queued; }
    void Flush() override {}
    bool UseSSH() const override { return ssh; }
    void ToTerminal(const QByteArray &bytes) override { terminal += bytes; }

    qint64 queued = 0; // what the network has not taken yet
};

struct FakeUi : TZModemUi {
    QStringList files;
    int asked = 0;
    // Runs while the file dialog is open (the user taking their time).
    std::function<void()> whileAsked;
    QStringList ended; // the end reports, "failed: status" or "ok: status"
    std::unique_ptr<TZStatusView> CreateStatusView() override { return nullptr; }
    QStringList ChooseUploadFiles() override
    {
        ++asked;
        if (whileAsked)
            whileAsked();
        return files;
    }
    void TransferEnded(const QString &status, bool failed) override
    {
        ended << (failed ? "failed: " : "ok: ") + status;
    }
};

// One frame the engine sent: a header, or a data subpacket (its size and
// frame end).
struct Frame {
    bool header;
    uint8_t type; // of the header, or of the header a subpacket follows
    uint32_t pos;
    int size;
    uint8_t end;
};

// Reads back what the engine sent (it always escapes as over telnet).
QList<Frame> framesOf(const QByteArray &wire)
{
    QList<Frame> frames;
    TZReader r;
    r.Reset(true);
    const char *p = wire.constData();
    qsizetype left = wire.size();
    uint8_t last = 0;
    while (left > 0) {
        qsizetype used = 0;
        const TZReader::TEvent ev = r.Read(p, left, used);
        p += used;
        left -= used;
        if (ev == TZReader::zrHeader) {
            EXPECT_TRUE(r.HeaderOk());
            last = r.Header().Type;
            frames << Frame{true, last, r.Header().Position(), 0, 0};
            if (last == ZFILE || last == ZDATA)
                r.ExpectSubpacket(r.HeaderFormat() == ZBIN32);
        } else if (ev == TZReader::zrSubpacket) {
            EXPECT_TRUE(r.SubpacketOk());
            frames << Frame{false, last, 0, r.DataLen(), r.FrameEnd()};
        }
    }
    return frames;
}

QList<uint32_t> positionsOf(const QList<Frame> &frames, uint8_t type)
{
    QList<uint32_t> list;
    for (const Frame &f : frames)
        if (f.header && f.type == type)
            list << f.pos;
    return list;
}

// Everything under a folder, relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList list;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(folder).relativeFilePath(it.next());
    list.sort();
    return list;
}

class Engine : public ::testing::Test
{
protected:
    Engine()
    {
        auto l = std::make_unique<FakeLink>();
        link = l.get();
        engine = std::make_unique<TzpModem>(std::move(l), &ui);
        engine->DownloadPath = tmp.filePath("dl");
        peer.Configure(true, true);
    }

    // Feeds the engine as the connection would, in chunks, and returns
    // how many bytes it kept; checks that offsets never go back.
    qsizetype feed(const QByteArray &bytes, qsizetype chunk = 100)
    {
        qsizetype kept = 0;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            const qint64 before = engine->Offset();
            const qsizetype n = std::min(chunk, bytes.size() - at);
            const qsizetype used = engine->Receiving()
                                       ? engine->ProcessZModemReceive(bytes.constData() + at, n)
                                       : engine->ProcessZModemTransmit(bytes.constData() + at, n);
            kept += used;
            EXPECT_GE(engine->Offset(), before) << "the offset went back without a ZRPOS";
            if (used < n)
                break;
        }
        return kept;
    }

    QByteArray hex(uint8_t type, uint32_t value)
    {
        QByteArray out;
        peer.HexHeader(out, TZHeader::At(type, value));
        return out;
    }
    QByteArray bin(uint8_t type, uint32_t value)
    {
        QByteArray out;
        peer.BinaryHeader(out, TZHeader::At(type, value), true);
        return out;
    }
    QByteArray data(const QByteArray &bytes, uint8_t end)
    {
        QByteArray out;
        peer.Subpacket(out, bytes.constData(), bytes.size(), end, true);
        return out;
    }
    QByteArray zrinit(int buffer = 0)
    {
        QByteArray out;
        peer.HexHeader(out, TZHeader{ZRINIT, {uint8_t(buffer), uint8_t(buffer >> 8), 0, CANFC32 | CANFDX}});
        return out;
    }
    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // An upload of ui.files up to the dialog, then to the receiver's ZRPOS 0
    // for the first file.
    void startUpload()
    {
        engine->InitParser();
        engine->PrepareTransmit();
        feed(zrinit());
        feed(zrinit());
        ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckFile; }));
        feed(hex(ZRPOS, 0));
        take();
    }
    QByteArray take()
    {
        QByteArray s = link->sent;
        link->sent.clear();
        return s;
    }

    QTemporaryDir tmp;
    FakeUi ui;
    FakeLink *link;
    std::unique_ptr<TzpModem> engine;
    TZEncoder peer; // the other side's framing
};

QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

} // namespace

TEST_F(Engine, ReceiveStartAnnouncesEscctlOverTelnetOnly)
{
    engine->InitParser();
    engine->PrepareReceive();
    EXPECT_EQ(take(), QByteArray("**\x18" "B0100000067b610\r\0\n\x11", 22));
    EXPECT_EQ(engine->State(), TzpModem::rzWaitHeader);

    link->ssh = true;
    engine->InitParser();
    engine->PrepareReceive();
    EXPECT_EQ(take(), "**\x18" "B0100000027fed4\r\n\x11");
}

// A whole download with a hostile name and a damaged subpacket: the engine
// asks again from the last good offset, stores the file under its last name
// component only, and hands back what follows the closing "OO".
TEST_F(Engine, DownloadRecoversFromDamageAndEndsCleanly)
{
    const QByteArray file = pattern(12000);
    engine->InitParser();
    engine->PrepareReceive();
    take();

    feed(bin(ZFILE, 0) + data(QByteArray("../../outside/evil.txt\0" "12000 0\0", 31), ZCRCW));
    EXPECT_EQ(positionsOf(framesOf(take()), ZRPOS), QList<uint32_t>{0});
    EXPECT_EQ(engine->State(), TzpModem::rzWaitData);
    EXPECT_TRUE(QFile::exists(tmp.filePath("dl/evil.txt.part")));

    QByteArray damaged = data(file.mid(4096, 4096), ZCRCG);
    damaged[100] = char(damaged[100] ^ 0x01);
    feed(bin(ZDATA, 0) + data(file.left(4096), ZCRCG) + damaged + data(file.mid(8192), ZCRCE) +
         bin(ZEOF, 12000));
    EXPECT_EQ(engine->Offset(), 4096);
    const QList<uint32_t> asked = positionsOf(framesOf(take()), ZRPOS);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked, QList<uint32_t>(asked.size(), 4096));

    feed(bin(ZDATA, 4096) + data(file.mid(4096, 6000), ZCRCQ) + data(file.mid(10096), ZCRCE) +
         bin(ZEOF, 12000));
    const QList<Frame> answers = framesOf(take());
    EXPECT_EQ(positionsOf(answers, ZACK), QList<uint32_t>{10096});
    EXPECT_EQ(positionsOf(answers, ZRINIT).size(), 1); // ready for the next file
    EXPECT_EQ(filesUnder(tmp.path()), QStringList{"dl/evil.txt"});
    QFile got(tmp.filePath("dl/evil.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == file);
    EXPECT_EQ(engine->CompletedFiles(), QStringList{tmp.filePath("dl/evil.txt")});

    // The end: our ZFIN answers, the sender's "OO" is swallowed, the host's
    // next text is not.
    const QByteArray end = hex(ZFIN, 0) + "OO";
    EXPECT_EQ(feed(end + "\r\nmenu> ", 1000), end.size());
    EXPECT_EQ(positionsOf(framesOf(take()), ZFIN).size(), 1);
    EXPECT_EQ(engine->State(), TzpModem::rzDone);
    EXPECT_FALSE(engine->Failed());
}

// A sender that keeps sending damage is given up on: the cancel goes out,
// what arrived whole is kept as NAME.part.
TEST_F(Engine, DownloadGivesUpAfterTooManyErrors)
{
    engine->InitParser();
    engine->PrepareReceive();
    feed(bin(ZFILE, 0) + data(QByteArray("f.bin\0" "9000\0", 11), ZCRCW));
    feed(bin(ZDATA, 0) + data(pattern(1000), ZCRCG));
    QByteArray damaged = data(pattern(1000), ZCRCG);
    damaged[10] = char(damaged[10] ^ 0x20);
    for (int i = 0; i <= TzpModem::MaxErrors && engine->Running(); ++i)
        feed(bin(ZDATA, 1000) + damaged);
    EXPECT_FALSE(engine->Running());
    EXPECT_EQ(engine->State(), TzpModem::rzWaitCancel);
    EXPECT_TRUE(take().endsWith(QByteArray(8, 0x18) + QByteArray(10, '\b')));
    EXPECT_EQ(engine->Figures().Status, "Too many errors: partial file kept as f.bin.part (1000 bytes)");
    EXPECT_TRUE(engine->Figures().Finished);
    EXPECT_EQ(filesUnder(tmp.path()), QStringList{"dl/f.bin.part"});
}

// Blocks follow the receiver's buffer: a small buffer gets blocks of its
// size, each ended with ZCRCW and waiting for its ZACK; no buffer limit
// gets 4096-byte blocks ended with ZCRCG. The file goes out whole and the
// transfer ends with ZFIN and "OO".
TEST_F(Engine, UploadBlocksFollowTheReceiversBuffer)
{
    const QByteArray file = pattern(10000);
    const QString path = tmp.filePath("up.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    ui.files = {path};
    struct Case {
        int buffer, block;
        uint8_t fullEnd;
    };
    for (const Case &c : {Case{1024, 1024, ZCRCW}, Case{0, 4096, ZCRCG}}) {
        SCOPED_TRACE(c.buffer);
        engine->InitParser();
        engine->PrepareTransmit();
        EXPECT_TRUE(take().startsWith(QByteArray("rz\r\0\0**\x18" "B00", 10)));
        const QByteArray zrinit = [&] {
            QByteArray out;
            peer.HexHeader(out, TZHeader{ZRINIT, {uint8_t(c.buffer), uint8_t(c.buffer >> 8), 0, CANFC32 | CANFDX}});
            return out;
        }();
        feed(zrinit);
        EXPECT_EQ(engine->State(), TzpModem::szHandshake);
        feed(zrinit);
        ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckFile; }));
        feed(hex(ZRPOS, 0));
        QByteArray sent;
        while (engine->State() != TzpModem::szCheckEOF) {
            ASSERT_TRUE(waitUntil([&] {
                return engine->State() == TzpModem::szWindowAck || engine->State() == TzpModem::szCheckEOF;
            }));
            if (engine->State() == TzpModem::szWindowAck) {
                // Nothing more leaves until the receiver acknowledges.
                settle(30);
                sent += take();
                EXPECT_TRUE(framesOf(sent).last().end == ZCRCW);
                feed(hex(ZACK, uint32_t(engine->Offset())));
            }
        }
        sent += take();
        const QList<Frame> frames = framesOf(sent);
        QList<int> sizes;
        QList<uint8_t> ends;
        for (const Frame &f : frames) {
            if (!f.header && f.type == ZDATA) {
                sizes << f.size;
                ends << f.end;
            }
        }
        QList<int> expectedSizes(10000 / c.block, c.block);
        expectedSizes << 10000 % c.block;
        QList<uint8_t> expectedEnds(10000 / c.block, c.fullEnd);
        expectedEnds << ZCRCE;
        EXPECT_EQ(sizes, expectedSizes);
        EXPECT_EQ(ends, expectedEnds);
        // A new ZDATA header after each acknowledged ZCRCW.
        QList<uint32_t> headers;
        for (int at = 0; at < 10000; at += c.fullEnd == ZCRCW ? c.block : 10000)
            headers << uint32_t(at);
        EXPECT_EQ(positionsOf(frames, ZDATA), headers);
        EXPECT_EQ(positionsOf(frames, ZEOF), QList<uint32_t>{10000});

        feed(zrinit);
        EXPECT_EQ(positionsOf(framesOf(take()), ZFIN), QList<uint32_t>{10000});
        feed(hex(ZFIN, 0));
        EXPECT_EQ(take(), "OO");
        EXPECT_EQ(engine->State(), TzpModem::szDone);
        EXPECT_EQ(engine->CompletedFiles(), QStringList{path});
    }
}

// A receiver that lost data asks for it again: the upload goes back to
// exactly that offset under a new ZDATA header, and on to the end.
TEST_F(Engine, UploadRepositionsOnZrpos)
{
    const QString path = tmp.filePath("up.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pattern(20000));
    }
    ui.files = {path};
    engine->InitParser();
    engine->PrepareTransmit();
    feed(hex(ZRINIT, 0));
    feed(hex(ZRINIT, 0));
    ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckFile; }));
    feed(hex(ZRPOS, 0));
    ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckEOF; }));
    take();
    engine->ProcessZModemTransmit(hex(ZRPOS, 8192).constData(), hex(ZRPOS, 8192).size());
    EXPECT_EQ(engine->Offset(), 8192);
    EXPECT_EQ(engine->State(), TzpModem::szSending);
    ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckEOF; }));
    const QList<Frame> frames = framesOf(take());
    EXPECT_EQ(positionsOf(frames, ZDATA), QList<uint32_t>{8192});
    QList<int> sizes;
    for (const Frame &f : frames)
        if (!f.header)
            sizes << f.size;
    EXPECT_EQ(sizes, (QList<int>{4096, 4096, 20000 - 16384}));
    EXPECT_EQ(positionsOf(frames, ZEOF), QList<uint32_t>{20000});
}

// Cancelling the file dialog cancels the transfer as the Cancel button
// does, and reports its end once; the receiver's own cancel after ours
// changes nothing.
TEST_F(Engine, UploadDialogCancelledCancelsTheTransfer)
{
    engine->InitParser();
    engine->PrepareTransmit();
    feed(hex(ZRINIT, 0));
    feed(hex(ZRINIT, 0));
    take();
    ASSERT_TRUE(waitUntil([&] { return ui.asked == 1; }));
    const QByteArray sent = take();
    EXPECT_TRUE(sent.startsWith(QByteArray(8, 0x18) + QByteArray(10, '\b')));
    EXPECT_EQ(positionsOf(framesOf(sent.mid(18)), ZFIN), QList<uint32_t>{0});
    EXPECT_EQ(engine->State(), TzpModem::szAbort);
    EXPECT_FALSE(engine->Running());
    EXPECT_EQ(ui.ended, QStringList{"failed: Cancelled"});
    feed(QByteArray(8, 0x18) + QByteArray(10, '\b'));
    EXPECT_EQ(engine->Figures().Status, "Cancelled");
    EXPECT_EQ(ui.ended.size(), 1);
}

// The host's receiver gives up while the user is still choosing: its
// shell's text reaches the terminal while the dialog is open, the transfer
// ends, and the file picked afterwards is never offered to the shell.
TEST_F(Engine, ReceiverGoneWhileTheFileDialogIsOpen)
{
    engine->TextGrace = 100;
    ui.files = {makeFile("up.bin", pattern(5000))};
    ui.whileAsked = [&] {
        const QByteArray shell = "rz: timeout\r\n$ ";
        engine->ProcessZModemTransmit(shell.constData(), shell.size());
        waitUntil([&] { return !link->terminal.isEmpty(); }, 3000);
    };
    engine->InitParser();
    engine->PrepareTransmit();
    feed(zrinit());
    feed(zrinit());
    take();
    ASSERT_TRUE(waitUntil([&] { return ui.asked == 1; }));
    settle(50);
    EXPECT_EQ(link->terminal, "rz: timeout\r\n$ ");
    EXPECT_EQ(take(), QByteArray()) << "nothing goes to a receiver that has gone";
    EXPECT_FALSE(engine->Running());
    EXPECT_EQ(ui.ended, QStringList{"failed: Stopped by the remote side"});
}

// A receiver that stops reading mid-file (nothing leaves the socket any
// more) is given up after as long as a silent peer gets.
TEST_F(Engine, UploadGivesUpOnAReceiverThatStopsReading)
{
    engine->Timeout = 100;
    ui.files = {makeFile("up.bin", pattern(1000000))};
    link->queued = TzpModem::SendAhead;
    startUpload();
    EXPECT_EQ(engine->State(), TzpModem::szSending);
    ASSERT_TRUE(waitUntil([&] { return !engine->Running(); }, 10000));
    EXPECT_EQ(engine->Figures().Status, "The remote side stopped reading");
    EXPECT_EQ(ui.ended, QStringList{"failed: The remote side stopped reading"});
}

// Restart requests count as errors unless they move beyond every offset
// asked for before: a receiver that keeps asking for other offsets is given
// up on, however it varies them.
TEST_F(Engine, UploadRestartsThatDoNotAdvanceCountAsErrors)
{
    ui.files = {makeFile("up.bin", pattern(1000000))};
    startUpload();
    int asked = 0;
    for (; asked < 10 * TzpModem::MaxErrors && engine->Running(); ++asked) {
        const QByteArray zrpos = hex(ZRPOS, asked % 2 ? 900000 : uint32_t(asked));
        engine->ProcessZModemTransmit(zrpos.constData(), zrpos.size()); // the offset goes back
    }
    EXPECT_FALSE(engine->Running());
    EXPECT_LE(asked, 2 * TzpModem::MaxErrors + 2);
    EXPECT_EQ(engine->Figures().Status, "Too many errors");
}

// A batch upload says what went: the files and their bytes.
TEST_F(Engine, UploadSaysWhatWasSent)
{
    ui.files = {makeFile("a.bin", pattern(3000)), makeFile("b.bin", pattern(5000))};
    startUpload();
    const auto give = [&](const QByteArray &bytes) {
        engine->ProcessZModemTransmit(bytes.constData(), bytes.size());
    };
    ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckEOF; }));
    give(zrinit()); // a.bin arrived; b.bin is offered
    EXPECT_EQ(engine->State(), TzpModem::szCheckFile);
    give(hex(ZRPOS, 0));
    ASSERT_TRUE(waitUntil([&] { return engine->State() == TzpModem::szCheckEOF; }));
    give(zrinit());
    EXPECT_EQ(engine->State(), TzpModem::szWaitFin);
    give(hex(ZFIN, 0));
    EXPECT_EQ(engine->State(), TzpModem::szDone);
    EXPECT_EQ(engine->Figures().Status, "Sent 2 files (8000 bytes)");
    EXPECT_EQ(ui.ended, QStringList{"ok: Sent 2 files (8000 bytes)"});
}

namespace {

// A limit on the size of the files this process writes, as a full disk
// would set one (the signal it raises is ignored: the write fails instead).
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};

} // namespace

// The disk fills in the middle of a download: the transfer ends saying
// why, and what reached the disk stays as NAME.part, its size told.
TEST_F(Engine, DownloadOnAFullDiskKeepsWhatReachedIt)
{
    constexpr int Room = 100000;
    const QByteArray file = pattern(300000);
    engine->InitParser();
    engine->PrepareReceive();
    feed(bin(ZFILE, 0) + data(QByteArray("big.bin\0" "300000\0", 15), ZCRCW));
    QByteArray stream = bin(ZDATA, 0);
    for (int at = 0; at < file.size(); at += 4096)
        stream += data(file.mid(at, 4096), ZCRCG);
    {
        FileSizeLimit full(Room);
        feed(stream, 5000);
    }
    EXPECT_FALSE(engine->Running());
    const QString status = engine->Figures().Status;
    EXPECT_TRUE(status.startsWith("Cannot write big.bin: ")) << status.toStdString();
    EXPECT_TRUE(status.endsWith(": partial file kept as big.bin.part (100000 bytes)")) << status.toStdString();
    EXPECT_EQ(filesUnder(tmp.path()), QStringList{"dl/big.bin.part"});
    QFile part(tmp.filePath("dl/big.bin.part"));
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    EXPECT_TRUE(part.readAll() == file.left(Room));
}

TEST(ZFiguresTest, Figures)
{
    struct Case {
        qint64 n, size, ms;
        QString bytes, throughput;
        int percent;
    };
    const Case cases[] = {
        {500, 1000, 250, "500 of 1000 Bytes transferred (50%) ", "2000 Bytes/second", 50},
        {0, 99999, 10, "0 of 99999 Bytes transferred (0%) ", "0 Bytes/second", 0},
        {1, 3, 0, "1 of 3 Bytes transferred (33%) ", "99999 KB/s", 33},
        {5000, 99999, 1000, "5000 of 99999 Bytes transferred (5%) ", "5000 Bytes/second", 5},
        {200, 100, 1000, "200 of 100 Bytes transferred (200%) ", "200 Bytes/second", 100},
        {7, 0, 1000, "  Bytes transferred (0%)", "99999 KB/s", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        TZFigures f;
        InitFigures(f);
        CountFigures(f, c.n, c.size, c.ms);
        EXPECT_EQ(f.Bytes, c.bytes);
        EXPECT_EQ(f.Throughput, c.throughput);
        EXPECT_EQ(f.Percent, c.percent);
    }
}

// The trigger through a real connection: the host's text before a transfer
// and after its end reaches the terminal; the header alone in an 18-byte
// chunk starts nothing.
TEST(ZTriggerTest, TextAroundATransferReachesTheTerminal)
{
    TestHost host;
    TTnCnx cnx;
    QByteArray shown;
    cnx.OnDataAvailable = [&](TTnCnx *, const char *b, int n) { shown.append(b, n); };
    cnx.Host = QStringLiteral("127.0.0.1");
    cnx.Port = host.port();
    QTemporaryDir tmp;
    cnx.DownloadPath = tmp.path();
    cnx.Connect();
    ASSERT_TRUE(host.waitForClient());
    ASSERT_TRUE(waitUntil([&] { return cnx.IsConnected(); }));

    host.send("**\x18" "B00000000000000");
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 18; }));
    EXPECT_EQ(cnx.ZModem(), nullptr);

    shown.clear();
    host.send("menu\r\nrz\r**\x18" "B00000000000000\r\x8a\x11");
    ASSERT_TRUE(host.waitForReceived(22));
    EXPECT_EQ(host.received.left(22), QByteArray("**\x18" "B0100000067b610\r\0\n\x11", 22));
    EXPECT_EQ(shown, "menu\r\nrz\r");
    EXPECT_EQ(cnx.ZModemMode(), smRZ);

    host.received.clear();
    host.send("**\x18" "B0800000000022d\r\x8a");
    ASSERT_TRUE(host.waitForReceived(20)); // our ZFIN
    host.send("OO\r\nback at the menu");
    ASSERT_TRUE(waitUntil([&] { return shown.endsWith("back at the menu"); }));
    EXPECT_EQ(shown, "menu\r\nrz\r\r\nback at the menu");
    EXPECT_EQ(cnx.ZModemMode(), smNone);
}
