// The telnet connection over a real socket: a host on 127.0.0.1 sends the
// input's bytes in chunks of varying size, each waited for, and the
// connection's handlers may close it, reconnect it, destroy it or send
// while a chunk is being parsed. Checked, from the promises in tncnx.h:
//  - the parser is in at most one state and keeps at most SubMax bytes;
//  - every data block has 1..ChunkMax bytes and a zero byte after it, the
//    data buffer is empty during the call, and a chunk gives at most one;
//  - the data of a session is what an independent reading of the telnet
//    stream gives (a prefix of it when the session was cut short);
//  - session events come in order: connected once, then closed once, and
//    nothing of a session after its close; Close() raises the close before
//    it returns; destroying the connection raises nothing;
//  - Connect() starts from a fresh parser and an empty data buffer;
//  - the client answers at most once per host request, so a host that
//    acknowledges every answer cannot keep the negotiation going.
// The ZModem trigger has a target of its own: a ZModem header in the input
// ("**" CAN) is broken up here so that every chunk stays telnet.

#include "../common/fuzzinput.h"
#include "../common/loopback.h"

#include "telnet/tncnx.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace trevant;
using namespace trevant::fuzz;

namespace {

// An independent reading of a telnet stream, fed as it grows: the data
// bytes and the number of option requests in it.
class TTelnetReading
{
public:
    void Feed(const QByteArray &bytes)
    {
        for (char c : bytes) {
            const auto b = static_cast<uint8_t>(c);
            switch (state) {
            case Text:
                if (b == 255)
                    state = Iac;
                else
                    data.append(c);
                break;
            case Iac:
                state = Text;
                if (b == 255)
                    data.append(c);
                else if (b >= 251 && b <= 254)
                    state = Verb;
                else if (b == 250)
                    state = Sub;
                break;
            case Verb:
                ++requests;
                state = Text;
                break;
            case Sub:
                if (b == 240)
                    state = Text;
                break;
            }
        }
    }

    QByteArray data;
    int requests = 0;

private:
    enum { Text, Iac, Verb, Sub } state = Text;
};

// The host's acknowledgement of a client's negotiation: DO for WILL, DONT
// for WONT, WILL for DO, WONT for DONT.
QByteArray Acknowledge(const QByteArray &fromClient, qsizetype &readUpTo)
{
    static const uint8_t ack[4] = {253, 254, 251, 252}; // WILL WONT DO DONT answered
    QByteArray out;
    qsizetype i = readUpTo;
    const qsizetype n = fromClient.size();
    while (i < n) {
        if (uint8_t(fromClient[i]) != 255) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // the rest comes later
        const auto verb = uint8_t(fromClient[i + 1]);
        if (verb >= 251 && verb <= 254) {
            if (i + 2 >= n)
                break;
            out.append(char(255)).append(char(ack[verb - 251])).append(fromClient[i + 2]);
            i += 3;
        } else if (verb == 250) {
            const qsizetype se = fromClient.indexOf(char(240), i + 2);
            if (se < 0)
                break;
            i = se + 1;
        } else {
            i += 2;
        }
    }
    readUpTo = i;
    return out;
}

class TProbeCnx : public TTnCnx
{
public:
    qint64 Raw = 0;
    std::function<void()> OnChunk;

protected:
    bool OfferToZModem(QByteArray &chunk) override
    {
        FUZZ_CHECK(chunk.size() >= 1 && chunk.size() <= ChunkMax);
        if (OnChunk)
            OnChunk();
        Raw += chunk.size();
        return TTnCnx::OfferToZModem(chunk);
    }
};

void CheckParser(const TTnParser &p)
{
    const int states = int(p.IacSeen()) + int(p.PendingVerb() != 0) + int(p.InSubnegotiation());
    FUZZ_CHECK(states <= 1);
    FUZZ_CHECK(p.Collected().size() <= TTnParser::SubMax);
    FUZZ_CHECK(p.InSubnegotiation() || p.Collected().isEmpty());
}

enum TAction { acNone, acClose, acReconnect, acDestroy, acSend, acResize, acCount };

struct TScheduled {
    int atEvent;
    TAction action;
};

// Made once and kept to the end of the process: destroying Qt objects
// after the application's own globals are gone crashes at exit.
TLoopbackHost *host = nullptr;
std::unique_ptr<QTemporaryDir> downloads;

class TRun
{
public:
    explicit TRun(TFuzzInput &in) : in(in)
    {
        const unsigned flags = in.Byte();
        agree = flags & 1;
        endByDestroy = flags & 2;
        cnx = new TProbeCnx;
        cnx->Host = QStringLiteral("127.0.0.1");
        cnx->Port = host->Port();
        cnx->DownloadPath = downloads->path();
        cnx->LocalEcho = flags & 4;
        cnx->DoNaws = !(flags & 8);
        if (flags & 16)
            cnx->TermType = QByteArray(40, 'T') + char(255) + "x";
        if (flags & 32)
            cnx->Location = "\xff\xf0 here";
        cnx->WindowSize = in.Point(0, 300, 0, 300);
        for (int n = in.Range(0, 3); n > 0; --n)
            actions.push_back({in.Range(1, 48), TAction(in.Range(0, acCount - 1))});
        Attach();
        host->OnReceived = [this] { AcknowledgeIfAgreeing(); };
    }

    ~TRun()
    {
        host->OnReceived = nullptr;
        host->Drop();
        if (cnx) {
            destroying = true;
            delete cnx.data();
        }
    }

    void Play()
    {
        QByteArray rest = in.TakeRest();
        // No ZModem header: "**" CAN never stands together.
        for (qsizetype i = 1; i < rest.size(); ++i)
            if (rest[i] == 0x18 && rest[i - 1] == '*')
                rest[i] = 0x19;

        Connect();
        WaitForSession();
        qsizetype pos = 0;
        while (cnx && pos < rest.size()) {
            if (reconnected) {
                // A handler started a new session.
                reconnected = false;
                WaitForSession();
                continue;
            }
            if (!live) {
                // A handler or the host ended the session.
                Connect();
                WaitForSession();
                continue;
            }
            const unsigned op = in.Byte() % 10;
            if (op < 8) {
                const int n = op < 6 ? in.Range(1, 64) : in.Range(1, 3000);
                HostSends(rest.mid(pos, n));
                pos += n;
            } else if (op == 8) {
                // The host drops the line once everything is read: the
                // client has delivered it all, and closes.
                if (!Settle())
                    continue;
                CheckSessionData();
                host->peer->disconnectFromHost();
                FUZZ_CHECK_MSG(waitUntil([&] { return !cnx || !live; }),
                               "no close after the host left");
            } else {
                ++ownRequests;
                cnx->WWindowSize(in.Point(1, 300, 1, 300));
            }
        }
        if (!cnx || reconnected)
            return;
        if (Settle())
            CheckSessionData();
        if (!cnx)
            return;
        CheckParser(cnx->ReceiveParser());
        if (endByDestroy)
            return; // the destructor must raise nothing (checked in the handlers)
        actions.clear();
        const bool wasLive = live;
        const int closesBefore = closes;
        cnx->Close();
        FUZZ_CHECK(!live);
        FUZZ_CHECK(closes == closesBefore + (wasLive ? 1 : 0));
        cnx->Close(); // closing a closed connection does nothing
        FUZZ_CHECK(closes == closesBefore + (wasLive ? 1 : 0));
    }

private:
    void Attach()
    {
        cnx->OnChunk = [this] {
            CheckParser(cnx->ReceiveParser());
            blocksThisChunk = 0;
        };
        cnx->OnSessionConnected = [this](TTnCnx *, uint16_t error) {
            FUZZ_CHECK(!destroying && live && !connected);
            FUZZ_CHECK(error == 0);
            connected = true;
            Event();
        };
        cnx->OnSessionClosed = [this](TTnCnx *, uint16_t) {
            FUZZ_CHECK(!destroying && live);
            live = connected = false;
            ++closes;
            Event();
        };
        cnx->OnDataAvailable = [this](TTnCnx *c, const char *buffer, int len) {
            FUZZ_CHECK(!destroying && live && connected);
            FUZZ_CHECK(len >= 1 && len <= TTnCnx::ChunkMax);
            FUZZ_CHECK(buffer[len] == 0);
            FUZZ_CHECK(c->DataBuffered() == 0);
            FUZZ_CHECK(++blocksThisChunk == 1);
            data.append(buffer, len);
            Event();
        };
        auto sessionEvent = [this] {
            FUZZ_CHECK(!destroying && live && connected);
            Event();
        };
        cnx->OnTermType = [sessionEvent](TTnCnx *) { sessionEvent(); };
        cnx->OnLocalEcho = [sessionEvent](TTnCnx *) { sessionEvent(); };
        cnx->OnSendLoc = [sessionEvent](TTnCnx *) { sessionEvent(); };
        cnx->OnEndOfRecord = [sessionEvent](TTnCnx *) { sessionEvent(); };
        cnx->OnDisplay = [this](TTnCnx *, const QByteArray &) {
            FUZZ_CHECK(!destroying);
            Event();
        };
    }

    // A scheduled action runs from inside the handler of its event.
    void Event()
    {
        ++events;
        for (const TScheduled &s : actions)
            if (s.atEvent == events)
                Act(s.action);
    }

    void Act(TAction a)
    {
        if (!cnx)
            return;
        switch (a) {
        case acNone:
        case acCount:
            break;
        case acClose:
        case acReconnect:
        case acDestroy:
            // What was delivered so far is the start of the session's data.
            if (live && !cut)
                FUZZ_CHECK(sent.data.startsWith(data));
            cut = true;
            if (a == acClose) {
                cnx->Close();
            } else if (a == acReconnect) {
                Connect();
                reconnected = true;
            } else {
                destroying = true;
                delete cnx.data();
            }
            break;
        case acSend:
            cnx->SendStr("typed\r");
            break;
        case acResize:
            ++ownRequests;
            cnx->WWindowSize(QPoint(cnx->WindowSize.y(), cnx->WindowSize.x() + 1));
            break;
        }
    }

    void Connect()
    {
        cnx->Connect();
        if (!cnx)
            return;
        // Whatever the handlers run inside Connect() did, one session is
        // starting now, from a fresh parser and an empty data buffer.
        live = true;
        const TTnParser &p = cnx->ReceiveParser();
        FUZZ_CHECK(!p.IacSeen() && !p.InSubnegotiation() && p.PendingVerb() == 0);
        FUZZ_CHECK(cnx->DataBuffered() == 0);
        ++session;
        sessionStart = cnx->Raw;
        host->Drop();
        sent = {};
        sentBytes = 0;
        answers = {};
        answersRead = 0;
        data.clear();
        fromClientRead = 0;
        cut = false;
        ownRequests = 0;
    }

    void WaitForSession()
    {
        const int mine = session;
        auto *socket = cnx->findChild<QTcpSocket *>();
        FUZZ_CHECK(socket);
        FUZZ_CHECK_MSG(waitUntil([&] {
                           return !cnx || session != mine || !live
                                  || (connected && host->Select(socket->localPort()));
                       }),
                       "the session did not start");
    }

    void HostSends(const QByteArray &bytes)
    {
        if (!host->peer || bytes.isEmpty())
            return;
        const int mine = session;
        const qint64 target = cnx->Raw + bytes.size();
        HostWrites(bytes);
        FUZZ_CHECK_MSG(waitUntil([&] {
                           return !cnx || session != mine || !live || cut || cnx->Raw >= target;
                       }),
                       "the client did not read what the host sent");
        if (cnx && session == mine)
            CheckReplies();
    }

    void AcknowledgeIfAgreeing()
    {
        if (!agree || !host->peer)
            return;
        const QByteArray ack = Acknowledge(host->received, fromClientRead);
        if (!ack.isEmpty())
            HostWrites(ack);
    }

    void HostWrites(const QByteArray &bytes)
    {
        sent.Feed(bytes);
        sentBytes += bytes.size();
        host->Send(bytes);
    }

    // Runs the loop until the client has read all the host sent and an
    // agreeing host has nothing more to acknowledge. False when the session
    // ended meanwhile (nothing is then left to compare).
    bool Settle()
    {
        const int mine = session;
        auto gone = [&] { return !cnx || session != mine || !live || cut; };
        for (int round = 0; round < 200; ++round) {
            const qint64 target = sessionStart + sentBytes;
            FUZZ_CHECK_MSG(waitUntil([&] { return gone() || cnx->Raw >= target; }),
                           "the client did not read what the host sent");
            if (gone())
                return false;
            CheckReplies();
            // The client's answers reach the host, and its acknowledgements
            // the client, within a few turns of the loop.
            for (int turn = 0; turn < 4; ++turn)
                QCoreApplication::processEvents();
            if (gone())
                return false;
            if (sessionStart + sentBytes == cnx->Raw)
                return true;
        }
        FUZZ_CHECK_MSG(false, "the negotiation with an agreeing host never ended");
        return false;
    }

    // The client answers at most once per request it received, plus the
    // requests it makes on its own; with an agreeing host that bounds the
    // whole exchange.
    void CheckReplies()
    {
        // Requests split over two chunks count once they are complete.
        answers.Feed(host->received.mid(answersRead));
        answersRead = host->received.size();
        FUZZ_CHECK_MSG(answers.requests <= sent.requests + ownRequests, "%d answers to %d requests",
                       answers.requests, sent.requests);
    }

    void CheckSessionData()
    {
        const QByteArray &expected = sent.data;
        FUZZ_CHECK_MSG(data == expected, "%lld data bytes, %lld expected", (long long)data.size(),
                       (long long)expected.size());
    }

    TFuzzInput &in;
    QPointer<TProbeCnx> cnx;
    std::vector<TScheduled> actions;
    bool agree = false, endByDestroy = false, reconnected = false;
    bool live = false, connected = false, cut = false, destroying = false;
    int events = 0, closes = 0, blocksThisChunk = 0, session = 0;
    int ownRequests = 0;
    TTelnetReading sent;    // what the host sent this session
    qint64 sentBytes = 0;
    TTelnetReading answers; // what the client sent back
    qsizetype answersRead = 0;
    QByteArray data;        // what the client delivered
    qsizetype fromClientRead = 0;
    qint64 sessionStart = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    host = new TLoopbackHost;
    downloads = ScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput in(data, size);
    TRun(in).Play();
    DeleteLaterObjects();
    return 0;
}
