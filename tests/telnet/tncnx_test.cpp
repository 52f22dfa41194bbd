// The telnet connection: the receive parser on its own, then the whole
// connection against a scripted host on a real loopback socket: option
// answers, subnegotiations, commands split between reads, chunking and the
// zero byte, failures, session events, and hostile streams.

#include "tnhost.h"

#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <initializer_list>
#include <memory>

using namespace trevant;
using namespace trevant::test;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

void expectParserInvariants(const TTnParser &p)
{
    const int states = int(p.IacSeen()) + int(p.PendingVerb() != 0) + int(p.InSubnegotiation());
    ASSERT_LE(states, 1);
    ASSERT_LE(p.Collected().size(), TTnParser::SubMax);
    if (!p.InSubnegotiation()) {
        ASSERT_TRUE(p.Collected().isEmpty());
    }
}

// A whole stream through the parser alone, in one piece: the data bytes and
// a trace of the commands.
struct Decoded {
    QByteArray data;
    QStringList commands;
};

Decoded decode(const QByteArray &in, TTnParser *parser = nullptr)
{
    TTnParser local;
    TTnParser &p = parser ? *parser : local;
    Decoded d;
    for (char c : in) {
        switch (p.Feed(uint8_t(c))) {
        case TTnParser::tnNone:
            break;
        case TTnParser::tnData:
            d.data.append(c);
            break;
        case TTnParser::tnNegotiate:
            d.commands << QStringLiteral("%1 %2").arg(p.Verb()).arg(p.Option());
            break;
        case TTnParser::tnSubnegotiation:
            d.commands << "SB " + QString::fromLatin1(p.Subnegotiation().toHex());
            break;
        case TTnParser::tnEndOfRecord:
            d.commands << QStringLiteral("EOR");
            break;
        }
        expectParserInvariants(p);
    }
    return d;
}

// A connection that shows every chunk it reads: the ZModem hook sees each
// chunk first. Between chunks the parser keeps its invariants and the data
// buffer is empty.
class Probe : public TTnCnx
{
public:
    bool OfferToZModem(QByteArray &chunk) override
    {
        EXPECT_GT(chunk.size(), 0);
        EXPECT_LE(chunk.size(), ChunkMax);
        EXPECT_EQ(DataBuffered(), 0);
        expectParserInvariants(ReceiveParser());
        ++chunkCount;
        chunkBytes += chunk.size();
        if (keepChunks)
            chunks << chunk;
        return offer ? offer(chunk) : false;
    }

    TRZSZmode Mode() const { return mode; }
    void SetMode(TRZSZmode m) { mode = m; }

    std::function<bool(QByteArray &)> offer;
    bool keepChunks = true;
    QList<QByteArray> chunks;
    int chunkCount = 0;
    qint64 chunkBytes = 0;
};

// A host, a connection to it and a recorder of what the connection reports.
struct Session {
    TestHost host;
    std::unique_ptr<Probe> cnx = std::make_unique<Probe>();
    Recorder rec;

    explicit Session(bool open = true)
    {
        rec.attach(*cnx);
        cnx->Host = QStringLiteral("127.0.0.1");
        cnx->Port = host.port();
        if (open)
            this->open();
    }

    void open()
    {
        cnx->Connect();
        ASSERT_TRUE(waitUntil([&] { return rec.has("connected:0") && host.peer; }));
        ASSERT_TRUE(cnx->IsConnected());
        rec.clear();
    }

    // Sends bytes and waits until the connection has read all of them.
    void feed(const QByteArray &part)
    {
        const qint64 target = cnx->chunkBytes + part.size();
        host.send(part);
        ASSERT_TRUE(waitUntil([&] { return cnx->chunkBytes >= target; }));
    }
};

const QByteArray IacDoTermType = bytes({255, 253, 24});
const QByteArray IacWillTermType = bytes({255, 251, 24});

} // namespace

// ---------------------------------------------------------------- parser

TEST(TnParserTest, Table)
{
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray data;
        QStringList commands;
    };
    const Case cases[] = {
        {"plain data", "abc", "abc", {}},
        {"IAC IAC is one 0xFF", "a\xff\xff" "b", "a\xff" "b", {}},
        {"IAC NOP dropped", "a\xff\xf1" "b", "ab", {}},
        {"IAC 244 dropped", "a\xff\xf4" "b", "ab", {}},
        {"lone 244..248 and NUL are data", bytes({244, 245, 248, 0, 'x'}), bytes({244, 245, 248, 0, 'x'}), {}},
        {"SE outside a subnegotiation dropped", "\xff\xf0x", "x", {}},
        {"end of record", "a\xff\xef" "b", "ab", {"EOR"}},
        {"negotiations", bytes({255, 253, 24, 'q', 255, 251, 1, 255, 252, 5, 255, 254, 0}), "q",
         {"253 24", "251 1", "252 5", "254 0"}},
        {"option byte 255 and 240 are options", bytes({255, 251, 255, 255, 253, 240, 'z'}), "z",
         {"251 255", "253 240"}},
        {"the 255 before SE is collected", bytes({255, 250, 24, 1, 255, 240}), "", {"SB 1801ff"}},
        {"any 240 ends a subnegotiation", bytes({255, 250, 24, 240, 'x', 255, 240}), "x", {"SB 18"}},
        {"bytes inside a subnegotiation are not data", bytes({255, 250, 'a', 0, 255, 255, 239, 240, 'd'}),
         "d", {"SB 6100ffffef"}},
        {"empty subnegotiation", bytes({255, 250, 240, 'e'}), "e", {"SB "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.input);
        EXPECT_EQ(d.data.toHex(), c.data.toHex());
        EXPECT_EQ(d.commands, c.commands);
    }
}

TEST(TnParserTest, EndlessSubnegotiationIsCapped)
{
    TTnParser p;
    decode(bytes({255, 250, 24, 1}) + QByteArray(3 << 20, 'x'), &p);
    EXPECT_TRUE(p.InSubnegotiation());
    EXPECT_EQ(p.Collected().size(), TTnParser::SubMax);

    // The end still comes, with the first bytes intact, and data follows.
    ASSERT_EQ(p.Feed(240), TTnParser::tnSubnegotiation);
    EXPECT_EQ(p.Subnegotiation().size(), TTnParser::SubMax);
    EXPECT_EQ(p.Subnegotiation().left(3), bytes({24, 1, 'x'}));
    EXPECT_EQ(p.Feed('d'), TTnParser::tnData);
    expectParserInvariants(p);
}

TEST(TnParserTest, ZModemHeaderSearch)
{
    struct Case {
        const char *name;
        QByteArray chunk;
        bool rqinit, rinit, any;
    };
    const Case cases[] = {
        {"after two other bytes", "ab**\x18" "B00000000000000000", true, false, true},
        {"at the start (0x18 at index 2)", "**\x18" "B0000000000000000000", true, false, true},
        {"receive request", "**\x18" "B0100000023be50\r\n\x11", false, true, true},
        {"first 0x18 at index 0", "\x18" "xx**\x18" "B00000000000000", false, false, false},
        {"first 0x18 at index 1", "x\x18" "x**\x18" "B00000000000000", false, false, false},
        {"first 0x18 later, header further on", "abc\x18" "de**\x18" "B00", true, false, true},
        {"NUL bytes do not end the chunk", QByteArray("\0\0**\x18" "B00", 8), true, false, true},
        {"no 0x18", "**B00000000", false, false, false},
        {"header cut short", "ab**\x18" "B0", false, false, true},
        {"empty", "", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.chunk.size());
        EXPECT_EQ(ZHeaderInChunk(c.chunk.constData(), n, ZHeaderRQInit), c.rqinit);
        EXPECT_EQ(ZHeaderInChunk(c.chunk.constData(), n, ZHeaderRInit), c.rinit);
        EXPECT_EQ(ZHeaderInChunk(c.chunk.constData(), n, ZHeaderAny), c.any);
    }
}

TEST(TnErrorTest, CodesAndTexts)
{
    struct Case {
        QAbstractSocket::SocketError error;
        uint16_t code;
        const char *text;
    };
    const Case cases[] = {
        {QAbstractSocket::ConnectionRefusedError, 10061, "Connection refused"},
        {QAbstractSocket::HostNotFoundError, 11001, "Host not found"},
        {QAbstractSocket::SocketTimeoutError, 10060, "Connection timed out"},
        {QAbstractSocket::RemoteHostClosedError, 10054, "Connection closed by the remote host"},
        {QAbstractSocket::TemporaryError, 10035, "Operation would block"},
        {QAbstractSocket::UnknownSocketError, 65535, "Unknown socket error"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SocketErrorCode(c.error), c.code);
        EXPECT_STREQ(SocketErrorText(c.code), c.text);
    }
    // Every error Qt can report has a non-zero code with a text of its own.
    for (int e = QAbstractSocket::ConnectionRefusedError; e <= QAbstractSocket::OperationError; ++e) {
        const uint16_t code = SocketErrorCode(QAbstractSocket::SocketError(e));
        EXPECT_NE(code, 0) << e;
        EXPECT_STRNE(SocketErrorText(code), "Unknown error") << e;
    }
    EXPECT_STREQ(SocketErrorText(0), "No error");
    EXPECT_STREQ(SocketErrorText(12345), "Unknown error");
}

// ---------------------------------------------------------------- answers

TEST(TnCnxTest, AnswersToTheHost)
{
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray reply;
        QStringList events;
        std::function<void(TTnCnx &)> setup = {};
    };
    const QByteArray naws80x24 = bytes({255, 250, 31, 0, 80, 0, 24, 255, 240});
    const Case cases[] = {
        {"WILL BINARY accepted", bytes({255, 251, 0}), bytes({255, 253, 0}), {}},
        {"DO BINARY refused; WONT, DONT of an option off unanswered",
         bytes({255, 253, 0, 255, 254, 0, 255, 252, 0}), bytes({255, 252, 0}), {}},
        {"WILL ECHO, local echo off", bytes({255, 251, 1}), bytes({255, 253, 1}), {"localecho"}},
        {"DO ECHO, local echo off", bytes({255, 253, 1}), bytes({255, 252, 1}), {"localecho"}},
        {"WILL ECHO, local echo on", bytes({255, 251, 1}), bytes({255, 254, 1}), {"localecho"},
         [](TTnCnx &c) { c.LocalEcho = true; }},
        {"DO ECHO, local echo on", bytes({255, 253, 1}), bytes({255, 251, 1}), {"localecho"},
         [](TTnCnx &c) { c.LocalEcho = true; }},
        {"WILL and DO SGA accepted", bytes({255, 251, 3, 255, 253, 3}), bytes({255, 253, 3, 255, 251, 3}), {}},
        {"DO SEND-LOCATION", bytes({255, 253, 23}), bytes({255, 251, 23, 255, 250, 23}) + "TNCNX" + bytes({255, 240}),
         {"sendloc"}},
        {"DO SEND-LOCATION, own location", bytes({255, 253, 23}),
         bytes({255, 251, 23, 255, 250, 23}) + "HOME" + bytes({255, 240}), {"sendloc"},
         [](TTnCnx &c) { c.Location = "HOME"; }},
        {"WILL SEND-LOCATION refused", bytes({255, 251, 23}), bytes({255, 254, 23}), {}},
        {"DO TERMINAL-TYPE", IacDoTermType, IacWillTermType, {}},
        {"WONT TERMINAL-TYPE unanswered", bytes({255, 252, 24}), "", {}},
        {"DO and WILL EOR accepted", bytes({255, 253, 25, 255, 251, 25}), bytes({255, 251, 25, 255, 253, 25}), {}},
        {"DO NAWS", bytes({255, 253, 31}), bytes({255, 251, 31}) + naws80x24, {}},
        {"DO NAWS with NAWS off", bytes({255, 253, 31}), bytes({255, 252, 31}), {},
         [](TTnCnx &c) { c.DoNaws = false; }},
        {"WILL NAWS refused, NAWS still agreed when asked", bytes({255, 251, 31, 255, 253, 31}),
         bytes({255, 254, 31, 255, 251, 31}) + naws80x24, {}},
        {"unknown option: requests refused, WONT and DONT unanswered",
         bytes({255, 253, 5, 255, 251, 5, 255, 252, 5, 255, 254, 5}), bytes({255, 252, 5, 255, 254, 5}), {}},
        {"a repeated request is answered once", bytes({255, 253, 24, 255, 253, 24, 255, 251, 3, 255, 251, 3}),
         bytes({255, 251, 24, 255, 253, 3}), {}},
        {"an agreed option switched off is acknowledged once",
         bytes({255, 253, 24, 255, 254, 24, 255, 254, 24, 255, 251, 1, 255, 252, 1, 255, 252, 1}),
         bytes({255, 251, 24, 255, 252, 24, 255, 253, 1, 255, 254, 1}), {"localecho", "localecho", "localecho"}},
        {"terminal type asked", bytes({255, 250, 24, 1, 255, 240}), bytes({255, 250, 24, 0}) + "VT100" + bytes({255, 240}),
         {"termtype"}},
        {"own terminal type", bytes({255, 250, 24, 1, 255, 240}), bytes({255, 250, 24, 0}) + "ANSI" + bytes({255, 240}),
         {"termtype"}, [](TTnCnx &c) { c.SetTermType("ANSI"); }},
        {"terminal type from the host ignored", bytes({255, 250, 24, 0, 'x', 255, 240}), "", {}},
        {"window size asked", bytes({255, 250, 31, 255, 240}), naws80x24, {}},
        {"a size byte 255 is doubled", bytes({255, 253, 31}),
         bytes({255, 251, 31, 255, 250, 31, 0, 255, 255, 0, 24, 255, 240}), {},
         [](TTnCnx &c) { c.WindowSize = QPoint(255, 24); }},
        {"unknown and empty subnegotiations ignored", bytes({255, 250, 5, 1, 255, 240, 255, 250, 240}), "", {}},
        {"end of record", bytes({255, 239}), "", {"eor"}},
        {"unknown commands unanswered", bytes({255, 241, 255, 244, 255, 246}), "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s(false);
        if (c.setup)
            c.setup(*s.cnx);
        s.open();
        // A final request for an unknown option marks the end: once its
        // refusal is in, every answer to the case is in too.
        s.host.send(c.input + bytes({255, 253, 99}));
        const QByteArray expected = c.reply + bytes({255, 252, 99});
        s.host.waitForReceived(expected.size());
        EXPECT_EQ(s.host.received.toHex(' '), expected.toHex(' '));
        EXPECT_EQ(s.rec.events, c.events);
        EXPECT_TRUE(s.rec.blocks.isEmpty());
    }
}

TEST(TnCnxTest, SendingIsUnchanged)
{
    Session s;
    EXPECT_EQ(s.cnx->SendStr(QByteArray("\xff\r\0x", 4)), 4);
    EXPECT_EQ(s.cnx->Send("ab", 2), 2);
    EXPECT_EQ(s.cnx->Send("", 0), 0);
    const QByteArray expected = QByteArray("\xff\r\0x", 4) + "ab";
    ASSERT_TRUE(s.host.waitForReceived(expected.size()));
    EXPECT_EQ(s.host.received.toHex(' '), expected.toHex(' '));
}

// Our own requests go out only when they change an option's state, and the
// host's answers to them are taken as answers, not answered again.
TEST(TnCnxTest, RequestsFollowTheOptionState)
{
    Session s;
    s.cnx->WillOption(1);  // sent: WILL 1
    s.cnx->WontOption(2);  // already off: nothing
    s.cnx->DoOption(3);    // sent: DO 3
    s.cnx->DoOption(3);    // under way: nothing
    s.cnx->DontOption(4);  // already off: nothing
    EXPECT_EQ(s.cnx->OurOption(1), osWantYes);
    EXPECT_EQ(s.cnx->HostOption(3), osWantYes);
    s.feed(bytes({255, 253, 1, 255, 251, 3})); // the host agrees to both
    EXPECT_EQ(s.cnx->OurOption(1), osYes);
    EXPECT_EQ(s.cnx->HostOption(3), osYes);
    s.cnx->DontOption(3); // sent: DONT 3
    s.feed(bytes({255, 252, 3}));
    EXPECT_EQ(s.cnx->HostOption(3), osNo);
    s.feed(bytes({255, 253, 99})); // marks the end
    const QByteArray expected = bytes({255, 251, 1, 255, 253, 3, 255, 254, 3, 255, 252, 99});
    ASSERT_TRUE(s.host.waitForReceived(expected.size()));
    EXPECT_EQ(s.host.received.toHex(' '), expected.toHex(' '));
}

// The step rules themselves, for every state of one side of an option.
TEST(TnOptionTest, Rfc1143Steps)
{
    struct Case {
        TOptState state;
        bool enable, accept;
        TOptState next;
        TOptReply reply;
    } cases[] = {
        {osNo, true, true, osYes, orPositive},      {osNo, true, false, osNo, orNegative},
        {osNo, false, true, osNo, orNone},          {osYes, true, true, osYes, orNone},
        {osYes, false, true, osNo, orNegative},     {osWantNo, false, true, osNo, orNone},
        {osWantNo, true, true, osNo, orNone},       {osWantYes, true, false, osYes, orNone},
        {osWantYes, false, true, osNo, orNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << c.enable << c.accept);
        const TOptStep step = OptionReceived(c.state, c.enable, c.accept);
        EXPECT_EQ(step.next, c.next);
        EXPECT_EQ(step.reply, c.reply);
    }
    EXPECT_EQ(OptionRequested(osNo, true).reply, orPositive);
    EXPECT_EQ(OptionRequested(osYes, false).reply, orNegative);
    for (TOptState st : {osYes, osWantNo, osWantYes})
        EXPECT_EQ(OptionRequested(st, true).reply, orNone);
    for (TOptState st : {osNo, osWantNo, osWantYes})
        EXPECT_EQ(OptionRequested(st, false).reply, orNone);
}

TEST(TnCnxTest, WindowSizeAnnouncedOnlyWhenAgreedAndConnected)
{
    TTnCnx idle;
    idle.WWindowSize(QPoint(100, 30)); // no connection: only stored
    EXPECT_EQ(idle.WindowSize, QPoint(100, 30));

    Session s;
    s.cnx->WWindowSize(QPoint(132, 50)); // offers NAWS
    s.feed(bytes({255, 253, 31}));       // agreed: the size follows
    s.cnx->WWindowSize(QPoint(100, 30)); // agreed already: the size alone
    s.cnx->DoNaws = false;
    s.cnx->WWindowSize(QPoint(90, 40)); // stored, not sent
    EXPECT_EQ(s.cnx->WindowSize, QPoint(90, 40));
    s.feed(bytes({255, 253, 99})); // marks the end
    const QByteArray expected = bytes({255, 251, 31, 255, 250, 31, 0, 132, 0, 50, 255, 240,
                                       255, 250, 31, 0, 100, 0, 30, 255, 240, 255, 252, 99});
    ASSERT_TRUE(s.host.waitForReceived(expected.size()));
    EXPECT_EQ(s.host.received.toHex(' '), expected.toHex(' '));
}

// ---------------------------------------------------------------- data

TEST(TnCnxTest, DataAroundCommandsIsOneBlockWithZeroAfterIt)
{
    Session s;
    s.feed(bytes({'a', 'b', 255, 253, 24, 'c', 0, 255, 255, 255, 241, 244, 'd'}));
    ASSERT_EQ(s.cnx->chunkCount, 1);
    ASSERT_EQ(s.rec.blocks.size(), 1);
    EXPECT_EQ(s.rec.blocks[0].toHex(' '), bytes({'a', 'b', 'c', 0, 255, 244, 'd'}).toHex(' '));
    EXPECT_TRUE(s.rec.zeroAfterEveryBlock);
    ASSERT_TRUE(s.host.waitForReceived(3));
    EXPECT_EQ(s.host.received, IacWillTermType);
}

TEST(TnCnxTest, ChunksOfAtMost2048BytesOneCallEach)
{
    Session s;
    // Commands alone give no call.
    s.feed(bytes({255, 241, 255, 250, 24, 0, 'x', 255, 240}));
    EXPECT_TRUE(s.rec.blocks.isEmpty());

    // A large burst: read 2048 bytes at a time, one call per chunk.
    QByteArray burst;
    for (int i = 0; i < 100000; ++i)
        burst.append(char('a' + i % 26));
    s.cnx->chunks.clear();
    s.feed(burst);
    EXPECT_EQ(s.rec.data, burst);
    EXPECT_TRUE(s.rec.zeroAfterEveryBlock);
    ASSERT_EQ(s.rec.blocks.size(), s.cnx->chunks.size());
    for (int i = 0; i < s.rec.blocks.size(); ++i)
        EXPECT_EQ(s.rec.blocks[i], s.cnx->chunks[i]);
    EXPECT_GE(s.rec.blocks.size(), 100000 / TTnCnx::ChunkMax + 1);

    // A chunk of doubled IACs gives half as many data bytes.
    s.rec.clear();
    s.cnx->chunks.clear();
    s.feed(QByteArray(4096, char(255)));
    EXPECT_EQ(s.rec.data, QByteArray(2048, char(255)));
    EXPECT_EQ(s.rec.blocks.size(), s.cnx->chunks.size());
}

// A flood is taken in slices: the event loop runs between them (so keys
// and paints are served), and what is left when the host hangs up still
// arrives whole, ahead of the end of the session.
TEST(TnCnxTest, FloodLeavesTheEventLoopRunningAndArrivesWhole)
{
    Session s;
    const auto record = s.cnx->OnDataAvailable;
    qsizetype blocksWhenServed = -1;
    s.cnx->OnDataAvailable = [&](TTnCnx *c, const char *buffer, int len) {
        record(c, buffer, len);
        if (s.rec.blocks.size() == 1)
            QTimer::singleShot(0, [&] { blocksWhenServed = s.rec.blocks.size(); });
        QThread::msleep(1); // a slow handler: the flood lasts many slices
    };
    QByteArray flood;
    for (int i = 0; i < 50 * TTnCnx::ChunkMax; ++i)
        flood.append(char('a' + i % 26));
    s.host.send(flood);
    ASSERT_TRUE(waitUntil([&] { return blocksWhenServed > 0; }));
    EXPECT_LT(blocksWhenServed, 25);
    s.host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("closed:0"); }));
    EXPECT_EQ(s.rec.data, flood);
    EXPECT_EQ(s.rec.timeline.last(), "closed:0");
}

// A host that sends faster than the reader takes data in is held back by
// TCP: the connection does not take it all into memory ahead of the reader.
TEST(TnCnxTest, FastHostIsHeldBack)
{
    Session s;
    const auto record = s.cnx->OnDataAvailable;
    qint64 mostUnread = 0;
    s.cnx->OnDataAvailable = [&](TTnCnx *c, const char *buffer, int len) {
        record(c, buffer, len);
        mostUnread = std::max(mostUnread, c->BytesUnread());
        QThread::msleep(1);
    };
    s.host.send(QByteArray(qint64(32) << 20, 'x'));
    ASSERT_TRUE(waitUntil([&] { return s.rec.blocks.size() >= 150; }));
    EXPECT_GT(mostUnread, 0);
    EXPECT_LE(mostUnread, qint64(1) << 20);
}

TEST(TnCnxTest, CommandsSplitBetweenReadsAreCompleted)
{
    struct Case {
        const char *name;
        QList<QByteArray> parts;
        QByteArray reply;
        QByteArray data;
    };
    const QByteArray vt100 = bytes({255, 250, 24, 0}) + "VT100" + bytes({255, 240});
    const Case cases[] = {
        {"after IAC", {"x\xff", bytes({253, 24, 'y'})}, IacWillTermType, "xy"},
        {"after the verb", {"x\xff\xfd", bytes({24, 'y'})}, IacWillTermType, "xy"},
        {"IAC IAC", {"x\xff", "\xffy"}, "", "x\xffy"},
        {"IAC alone in a chunk", {"x", "\xff", bytes({253, 24})}, IacWillTermType, "x"},
        {"subnegotiation in three reads", {bytes({'x', 255, 250, 24}), bytes({1, 255}), bytes({240, 'y'})}, vt100, "xy"},
        {"data held inside a subnegotiation", {bytes({255, 250, 5}), "lost", bytes({255, 240, 'z'})}, "", "z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        for (const QByteArray &part : c.parts)
            s.feed(part);
        ASSERT_EQ(s.cnx->chunkCount, c.parts.size()); // every part was a read of its own
        s.cnx->DoOption(99); // marks the end of the answers
        const QByteArray expected = c.reply + bytes({255, 253, 99});
        s.host.waitForReceived(expected.size());
        EXPECT_EQ(s.host.received.toHex(' '), expected.toHex(' '));
        EXPECT_EQ(s.rec.data, c.data);
    }
}

// The recorded session of a real BBS: its negotiation is answered and the
// data that reaches the terminal is exactly the recorded data.
TEST(TnCnxTest, RecordedBbsSession)
{
    QFile wire(QStringLiteral(TREVANT_FIXTURES "/bbs-walk/session.wire"));
    QFile data(QStringLiteral(TREVANT_FIXTURES "/bbs-walk/session.data"));
    ASSERT_TRUE(wire.open(QIODevice::ReadOnly));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray wireBytes = wire.readAll();
    const QByteArray expected = data.readAll();

    Session s;
    s.feed(wireBytes);
    EXPECT_EQ(s.rec.data, expected);
    EXPECT_TRUE(s.rec.zeroAfterEveryBlock);
    // The host offers to echo and suppress go-ahead and asks for the window
    // size: all three agreed, as the recorded client did.
    const QByteArray answers = bytes({255, 253, 1, 255, 253, 3, 255, 251, 31, 255, 250, 31, 0, 80, 0, 24, 255, 240});
    ASSERT_TRUE(s.host.waitForReceived(answers.size()));
    EXPECT_EQ(s.host.received.toHex(' '), answers.toHex(' '));
    EXPECT_EQ(s.rec.events, QStringList{"localecho"});
}

TEST(TnCnxTest, NoDataHandlerDropsData)
{
    Session s;
    s.cnx->OnDataAvailable = nullptr;
    s.feed("dropped");
    EXPECT_EQ(s.cnx->DataBuffered(), 0);
    s.cnx->OnDataAvailable = [&](TTnCnx *, const char *b, int n) { s.rec.data.append(b, n); };
    s.feed("kept");
    EXPECT_EQ(s.rec.data, "kept");
}

TEST(TnCnxTest, PauseHoldsDataUntilResume)
{
    Session s;
    s.cnx->Pause();
    s.host.send("held");
    settle(100);
    EXPECT_TRUE(s.rec.data.isEmpty());
    s.cnx->Resume();
    ASSERT_TRUE(waitUntil([&] { return s.rec.data == "held"; }));
    s.feed("more");
    EXPECT_EQ(s.rec.data, "heldmore");
}

TEST(TnCnxTest, ZModemHookSeesEveryChunkFirst)
{
    Session s;
    // A consumed chunk never reaches the parser: no data, no answer.
    s.cnx->offer = [](QByteArray &chunk) { return chunk.startsWith("ZZ"); };
    s.feed(QByteArray("ZZ") + IacDoTermType + "zmodem bytes");
    EXPECT_TRUE(s.rec.data.isEmpty());
    // A chunk the hook shortens goes on without its first byte.
    s.cnx->offer = [](QByteArray &chunk) {
        if (uint8_t(chunk[0]) == 0xF2)
            chunk.remove(0, 1);
        return false;
    };
    s.feed("\xf2" "after");
    EXPECT_EQ(s.rec.data, "after");
    s.cnx->DoOption(99);
    ASSERT_TRUE(s.host.waitForReceived(3));
    EXPECT_EQ(s.host.received, bytes({255, 253, 99}));

    // Connect starts over in normal telnet mode.
    s.cnx->SetMode(smRZCleanUp);
    s.cnx->Connect();
    EXPECT_EQ(s.cnx->Mode(), smNone);
}

// ---------------------------------------------------------------- sessions

TEST(TnCnxTest, FailedConnectsReportConnectedWithErrorThenClosed)
{
    quint16 freePort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    struct Case {
        const char *name;
        QString host, port;
        QString expectedCode; // empty: any code but these
    };
    const Case cases[] = {
        {"refused port", "127.0.0.1", QString::number(freePort), "10061"},
        {"unresolvable host", "nonexistent.invalid", "23", "11001"},
        {"empty host", "", "23", "11001"},
        {"unknown service", "127.0.0.1", "nosuchservice", "10109"},
        {"port out of range", "127.0.0.1", "70000", "10109"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTnCnx cnx;
        Recorder rec;
        rec.attach(cnx);
        cnx.Host = c.host;
        cnx.Port = c.port;
        cnx.Connect();
        EXPECT_TRUE(rec.events.isEmpty()); // the outcome comes later
        ASSERT_TRUE(waitUntil([&] { return rec.events.size() >= 2; }, 20000));
        settle(20);
        const QStringList expected{"connected:" + c.expectedCode, "closed:" + c.expectedCode};
        EXPECT_EQ(rec.events, expected);
        EXPECT_FALSE(cnx.IsConnected());
        EXPECT_EQ(cnx.GetState(), wsClosed);
        EXPECT_EQ(cnx.SendStr("x"), -1);
    }
}

TEST(TnCnxTest, ServiceNamesResolve)
{
    // "telnet" is port 23: whatever happens there, it is not a bad port.
    TTnCnx cnx;
    Recorder rec;
    rec.attach(cnx);
    cnx.Host = QStringLiteral("127.0.0.1");
    cnx.Port = QStringLiteral("telnet");
    cnx.Connect();
    ASSERT_TRUE(waitUntil([&] { return !rec.events.isEmpty(); }));
    EXPECT_NE(rec.events.first(), "connected:10109");
    cnx.Close();
}

TEST(TnCnxTest, PeerClosingMidBlock)
{
    Session s;
    // The host drops the line in the middle of a subnegotiation.
    s.host.send(QByteArray("partial") + bytes({255, 250, 24}));
    s.host.closePeer();
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("closed:0"); }));
    EXPECT_EQ(s.rec.data, "partial");
    EXPECT_EQ(s.rec.timeline, (QStringList{"data", "display", "closed:0"}));
    EXPECT_EQ(s.rec.displays, QList<QByteArray>{"\r\n**** Remote has closed ****\r\n"});
    EXPECT_FALSE(s.cnx->IsConnected());
    EXPECT_EQ(s.cnx->Send("x", 1), -1);

    // The next session starts with a fresh parser: its data is not taken
    // for the rest of the old subnegotiation.
    s.host.peer = nullptr;
    s.open();
    s.feed("fresh");
    EXPECT_EQ(s.rec.data, "fresh");
}

TEST(TnCnxTest, CloseFlushesAndEndsTheSessionOnce)
{
    Session s;
    EXPECT_EQ(s.cnx->SendStr("bye"), 3);
    s.cnx->Close();
    EXPECT_FALSE(s.cnx->IsConnected());
    EXPECT_EQ(s.cnx->SendStr("late"), -1);
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("closed:0") && s.host.peerClosed; }));
    EXPECT_EQ(s.host.received, "bye");
    s.cnx->Close();
    settle();
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"});
    EXPECT_EQ(s.cnx->GetState(), wsClosed);
}

// A host that has stopped reading: the client's output piles up.
void stopReading(TestHost &host)
{
    QObject::disconnect(host.peer, &QTcpSocket::readyRead, nullptr, nullptr);
    host.peer->setReadBufferSize(1024);
}

TEST(TnCnxTest, CloseWithOutputQueuedEndsTheSessionAtOnce)
{
    Session s;
    stopReading(s.host);
    ASSERT_EQ(s.cnx->SendStr(QByteArray(12 << 20, 'x')), 12 << 20);
    settle(50);
    ASSERT_LT(s.cnx->SendRoom(), TTnCnx::SendQueueMax); // some of it still waits
    s.cnx->Close();
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"});
    EXPECT_FALSE(s.cnx->IsConnected());
    EXPECT_EQ(s.cnx->GetState(), wsClosed);
    EXPECT_EQ(s.cnx->SendStr("late"), -1);
    s.cnx->Close();
    settle(100);
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"});
}

// Requests whose answers are far longer than they are, from a host that
// reads none of them: the queue stops at its bound and the session ends.
TEST(TnCnxTest, SendQueueIsBounded)
{
    Session s(false);
    s.cnx->SetTermType(QByteArray(1000, 'T'));
    s.open();
    stopReading(s.host);
    QByteArray requests;
    for (int i = 0; i < 40000; ++i)
        requests += bytes({255, 250, 24, 1, 255, 240});
    s.host.send(requests);
    ASSERT_TRUE(waitUntil([&] { return s.rec.events.contains("closed:12001"); }, 30000));
    settle(50);
    EXPECT_EQ(s.rec.events.filter("closed").size(), 1);
    EXPECT_FALSE(s.cnx->IsConnected());
    EXPECT_STREQ(SocketErrorText(TnErrSendQueueFull), "The host stopped reading what was sent");

    // A caller that can hold back asks for room first; a write past it ends
    // the session the same way.
    Session t;
    stopReading(t.host);
    EXPECT_EQ(t.cnx->SendRoom(), TTnCnx::SendQueueMax);
    EXPECT_EQ(t.cnx->SendStr(QByteArray(TTnCnx::SendQueueMax + 1, 'x')), -1);
    EXPECT_EQ(t.rec.events, (QStringList{"display", "closed:12001"}));
    EXPECT_EQ(t.cnx->SendRoom(), 0);
}

// A host that acknowledges everything (answers DO with WILL, WILL with DO,
// DONT with WONT, WONT with DONT): the exchange ends after one round.
TEST(TnCnxTest, NegotiationWithAnAgreeingHostEnds)
{
    Session s;
    TTnParser hostParser;
    int hostReplies = 0;
    QObject::connect(s.host.peer, &QTcpSocket::readyRead, s.host.peer, [&] {
        const QByteArray in = s.host.peer->readAll();
        QByteArray out;
        for (char c : in) {
            if (hostParser.Feed(uint8_t(c)) != TTnParser::tnNegotiate)
                continue;
            static const uint8_t mirror[] = {TnDO, TnDONT, TnWILL, TnWONT}; // for WILL..DONT
            out += bytes({255, mirror[hostParser.Verb() - TnWILL], hostParser.Option()});
            ++hostReplies;
        }
        s.host.peer->write(out);
    });
    s.host.send(bytes({255, 253, 5, 255, 251, 5, 255, 253, 24, 255, 251, 1, 255, 253, 31,
                       255, 253, 0, 255, 251, 200, 255, 254, 24, 255, 252, 1}));
    settle(300);
    const int after = hostReplies;
    settle(100);
    EXPECT_EQ(hostReplies, after); // quiet now
    EXPECT_LE(hostReplies, 12);
    EXPECT_TRUE(s.cnx->IsConnected());
    EXPECT_EQ(s.cnx->OurOption(24), osNo);  // agreed, then switched off by the host
    EXPECT_EQ(s.cnx->HostOption(1), osNo);
    EXPECT_EQ(s.cnx->OurOption(31), osYes);
}

// A handler that closes the session in the middle of a chunk: nothing
// after that point is parsed, answered or delivered.
TEST(TnCnxTest, CloseFromAHandlerMidChunkDropsTheRest)
{
    Session s;
    s.cnx->OnEndOfRecord = [&](TTnCnx *c) {
        s.rec.add("eor");
        c->Close();
    };
    s.feed(QByteArray("before") + bytes({255, 239}) + "after" + IacDoTermType);
    settle(50);
    EXPECT_EQ(s.rec.timeline, (QStringList{"eor", "closed:0"}));
    EXPECT_TRUE(s.rec.data.isEmpty());
    EXPECT_TRUE(s.host.received.isEmpty());
}

TEST(TnCnxTest, CloseWhileConnectingEndsTheAttempt)
{
    Session s(false);
    s.cnx->Connect();
    EXPECT_EQ(s.cnx->GetState(), wsConnecting);
    s.cnx->Close();
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"});
    settle(100);
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"}); // no late connected event
}

TEST(TnCnxTest, ConnectWhileConnectedClosesTheOldSessionFirst)
{
    Session s;
    TestHost second;
    s.cnx->Port = second.port();
    s.cnx->Connect();
    EXPECT_EQ(s.rec.events, QStringList{"closed:0"});
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("connected:0") && s.host.peerClosed; }));
    EXPECT_EQ(s.rec.events, (QStringList{"closed:0", "connected:0"}));
    ASSERT_TRUE(second.waitForClient());
    second.send("second");
    ASSERT_TRUE(waitUntil([&] { return s.rec.data == "second"; }));
}

TEST(TnCnxTest, ReconnectFromInsideTheFailureEvents)
{
    quint16 freePort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    for (const bool fromConnected : {true, false}) {
        SCOPED_TRACE(fromConnected ? "from session-connected" : "from session-closed");
        TestHost good;
        TTnCnx cnx;
        Recorder rec;
        rec.attach(cnx);
        auto retry = [&](TTnCnx *c, uint16_t error) {
            if (error == 0)
                return;
            c->Port = good.port();
            c->Connect();
        };
        if (fromConnected) {
            cnx.OnSessionConnected = [&, retry](TTnCnx *c, uint16_t e) {
                rec.add(QStringLiteral("connected:%1").arg(e));
                retry(c, e);
            };
        } else {
            cnx.OnSessionClosed = [&, retry](TTnCnx *c, uint16_t e) {
                rec.add(QStringLiteral("closed:%1").arg(e));
                retry(c, e);
            };
        }
        cnx.Host = QStringLiteral("127.0.0.1");
        cnx.Port = QString::number(freePort);
        cnx.Connect();
        ASSERT_TRUE(waitUntil([&] { return rec.has("connected:0"); }));
        settle(20);
        EXPECT_EQ(rec.events, (QStringList{"connected:10061", "closed:10061", "connected:0"}));
        EXPECT_TRUE(cnx.IsConnected());
    }
}

TEST(TnCnxTest, HandlerMayDestroyTheConnection)
{
    Session s;
    int calls = 0;
    s.cnx->keepChunks = false;
    s.cnx->OnDataAvailable = [&](TTnCnx *, const char *, int) {
        ++calls;
        s.cnx.reset();
    };
    s.host.send(QByteArray(20000, 'x') + IacDoTermType);
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    settle();
    EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------- hostile input

// Megabytes of hostile input. First random bytes rich in IAC, with long
// subnegotiations, sent as 2048-byte reads that each end in IAC; then one
// multi-megabyte subnegotiation that never ends, sent at once. Nothing
// crashes, the collected bytes stay capped, and the data equals what the
// parser gives for the whole stream in one piece.
TEST(TnCnxTest, HostileStream)
{
    QRandomGenerator rng(20240611);
    QByteArray reads;
    while (reads.size() < (2 << 20)) {
        if (rng.bounded(8) == 0) {
            // A long subnegotiation of random bytes without 240, then its end.
            reads.append(bytes({255, 250}));
            const int len = rng.bounded(1, 20000);
            for (int i = 0; i < len; ++i)
                reads.append(char(rng.bounded(240)));
            reads.append(bytes({255, 240}));
        } else {
            for (int i = 0; i < 4096; ++i)
                reads.append(rng.bounded(16) == 0 ? char(255) : char(rng.bounded(256)));
        }
    }
    const int pieces = int(reads.size() / TTnCnx::ChunkMax);
    reads.truncate(qsizetype(pieces) * TTnCnx::ChunkMax);
    for (int i = 1; i <= pieces; ++i)
        reads[qsizetype(i) * TTnCnx::ChunkMax - 1] = char(255);
    // The 'x' completes the IAC that ends the last read (dropped as an unknown
    // command), so the subnegotiation surely starts.
    const QByteArray endless = bytes({'x', 255, 250}) + QByteArray(3 << 20, 'n');

    TTnParser reference;
    const QByteArray expected = decode(reads + endless, &reference).data;

    Session s;
    s.cnx->keepChunks = false;
    int biggest = 0;
    s.cnx->OnDataAvailable = [&](TTnCnx *, const char *b, int n) {
        biggest = std::max(biggest, n);
        EXPECT_EQ(b[n], 0);
        s.rec.data.append(b, n);
    };
    for (int i = 0; i < pieces; ++i)
        s.feed(reads.mid(qsizetype(i) * TTnCnx::ChunkMax, TTnCnx::ChunkMax));
    EXPECT_EQ(s.cnx->chunkCount, pieces); // every read ended in IAC
    s.feed(endless);

    EXPECT_LE(biggest, TTnCnx::ChunkMax);
    EXPECT_TRUE(s.rec.data == expected) << s.rec.data.size() << " data bytes, expected " << expected.size();
    EXPECT_TRUE(s.cnx->ReceiveParser().InSubnegotiation());
    EXPECT_EQ(s.cnx->ReceiveParser().Collected().size(), TTnParser::SubMax);
    EXPECT_TRUE(s.cnx->IsConnected());
}
