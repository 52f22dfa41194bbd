#include "telnet/tncnx.h"

#include "telnet/cnxsocket.h"
#include "telnet/proxysetting.h"
#include "zmodem/zpmodem.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace trevant {

namespace {

// Socket states as the rest of the program names them. A socket that is
// closing takes no more traffic, so it counts as closed.
const TSocketState StateTable[] = {
    wsClosed,     // UnconnectedState
    wsConnecting, // HostLookupState
    wsConnecting, // ConnectingState
    wsConnected,  // ConnectedState
    wsBound,      // BoundState
    wsListening,  // ListeningState
    wsClosed,     // ClosingState
};

// A port number, or a service name looked up in the system's service list.
// "telnet" is known even where that list is missing, since it is the
// terminal's default.
int ResolvePort(const QString &port)
{
    bool ok = false;
    const int n = port.trimmed().toInt(&ok);
    if (ok)
        return n >= 1 && n <= 65535 ? n : -1;
    const QByteArray name = port.trimmed().toLatin1();
    if (name.isEmpty())
        return -1;
    if (const servent *s = getservbyname(name.constData(), "tcp"))
        return ntohs(uint16_t(s->s_port));
    if (name == "telnet")
        return 23;
    return -1;
}

// Marks the time spent inside a socket signal; safe when a handler destroys
// the connection meanwhile.
class TSignalScope
{
public:
    TSignalScope(QObject *owner, int &depth) : self(owner), depth(depth) { ++depth; }
    ~TSignalScope()
    {
        if (self)
            --depth;
    }

private:
    QPointer<QObject> self;
    int &depth;
};

const QByteArray RemoteClosedText = "\r\n**** Remote has closed ****\r\n";

} // namespace

// ---------------------------------------------------------------- connection

TTnCnx::TTnCnx(QObject *parent)
    : QObject(parent), socket(new TCnxSocket(this))
{
    socket->setReadBufferSize(ReadBufferMax);
    connect(socket, &TCnxSocket::connected, this, [this] {
        TSignalScope scope(this, signalDepth);
        OnSocketConnected();
    });
    connect(socket, &TCnxSocket::readyRead, this, [this] {
        TSignalScope scope(this, signalDepth);
        ReadPending();
    });
    connect(socket, &TCnxSocket::errorOccurred, this, [this](uint16_t code) {
        TSignalScope scope(this, signalDepth);
        OnSocketError(code);
    });
    connect(socket, &TCnxSocket::disconnected, this, [this] {
        TSignalScope scope(this, signalDepth);
        OnSocketDisconnected();
    });
}

TTnCnx::~TTnCnx()
{
    // Closing from here must not call back into a half-destroyed object,
    // nor through a transfer into a window that is being taken apart (the
    // transfer's own destructor keeps what it received).
    socket->disconnect(this);
    if (engine)
        socket->disconnect(engine);
    socket->abort();
    // A handler may destroy the connection while the socket is still
    // emitting one of its signals; the socket then goes once that is over.
    if (signalDepth > 0) {
        socket->setParent(nullptr);
        socket->deleteLater();
    } else {
        delete socket;
    }
}

void TTnCnx::Connect()
{
    if (phase != TPhase::Idle) {
        QPointer<TTnCnx> self(this);
        AbandonSession();
        // The closed handler may have destroyed us or started a session
        // of its own; either way this call has nothing left to do.
        if (!self || phase != TPhase::Idle)
            return;
    }
    socket->abort(); // a socket left closing by Close() must be free again

    parser.Reset();
    dataCount = 0;
    bytesReceived = 0;
    closeError = 0;
    errorDetail.clear();
    mode = smNone;
    us.fill(osNo);
    him.fill(osNo);
    phase = TPhase::Connecting;
    const unsigned thisAttempt = ++attempt;

    const int port = ResolvePort(Port);
    const TProxySetting proxy = ParseProxy(Proxy);
    if (port < 0 || !proxy.valid) {
        const uint16_t code = port < 0 ? TnErrServiceNotFound : TnErrProxySetting;
        errorDetail = port < 0 ? QString() : proxy.error;
        // Reported like every other failure: after Connect() has returned.
        QTimer::singleShot(0, this, [this, thisAttempt, code] {
            if (attempt == thisAttempt && phase == TPhase::Connecting)
                FailAttempt(code);
        });
        return;
    }
    socket->UseSSH = UseSSH;
    socket->Proxy = proxy.proxy;
    socket->Ssh = Ssh;
    socket->Ui = CnxUi;
    socket->TermType = TermType;
    socket->setWindowSize(WindowSize);
    socket->connectToHost(Host, quint16(port));
}

void TTnCnx::Close()
{
    switch (phase) {
    case TPhase::Idle:
        socket->abort();
        break;
    case TPhase::Connecting:
        AbandonSession();
        break;
    case TPhase::Connected:
        AbandonSession();
        break;
    }
}

QString TTnCnx::ErrorDetail() const
{
    return errorDetail.isEmpty() ? socket->errorDetail() : errorDetail;
}

bool TTnCnx::IsConnected() const
{
    return GetState() == wsConnected;
}

TSocketState TTnCnx::GetState() const
{
    const int s = int(socket->state());
    if (s < 0 || s >= int(std::size(StateTable)))
        return wsInvalidState;
    return StateTable[s];
}

qint64 TTnCnx::BytesUnread() const
{
    return socket->bytesAvailable();
}

void TTnCnx::Pause()
{
    paused = true;
    socket->setReadBufferSize(ChunkMax * 8);
}

void TTnCnx::Resume()
{
    if (!paused)
        return;
    paused = false;
    socket->setReadBufferSize(ReadBufferMax);
    // Data that arrived meanwhile raised no new signal; read it from the
    // event loop, as a signal would.
    QTimer::singleShot(0, this, [this] { ReadPending(); });
}

int TTnCnx::Send(const char *buffer, int len)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    if (len <= 0)
        return 0;
    if (len > SendRoom()) {
        // The host has stopped reading (or floods us with requests while
        // not reading the answers): end the session rather than queue more.
        closeError = TnErrSendQueueFull;
        Display("\r\n**** ERROR: " + QByteArray::number(TnErrSendQueueFull) + " ****\r\n");
        AbandonSession();
        return -1;
    }
    return int(socket->write(buffer, len));
}

qint64 TTnCnx::SendRoom() const
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    return std::max<qint64>(0, SendQueueMax - socket->bytesToWrite());
}

int TTnCnx::SendStr(const QByteArray &str)
{
    return Send(str.constData(), int(str.size()));
}

void TTnCnx::Display(const QByteArray &str)
{
    if (OnDisplay)
        OnDisplay(this, str);
}

// ---------------------------------------------------------------- receiving

void TTnCnx::ReadPending(bool toTheEnd)
{
    // A handler that runs a nested event loop must not start a second walk
    // through the stream in the middle of this one; the outer loop picks up
    // whatever arrived meanwhile.
    if (reading || paused)
        return;
    reading = true;
    // A download streams for a long while with no reply from us: the host
    // should not wait for our acknowledgements in the meantime.
    if (mode == smRZ)
        socket->acknowledgeNow();
    QPointer<TTnCnx> self(this);
    const unsigned thisAttempt = attempt;
    QElapsedTimer slice;
    slice.start();
    while (!paused && socket->bytesAvailable() > 0) {
        if (!toTheEnd && slice.elapsed() >= ReadSliceMs) {
            QTimer::singleShot(0, this, [this] { ReadPending(); });
            break;
        }
        QByteArray chunk = socket->read(ChunkMax);
        if (chunk.isEmpty())
            break;
        bytesReceived += chunk.size();
        ProcessChunk(chunk);
        if (!self)
            return; // a handler destroyed us
        if (attempt != thisAttempt)
            break; // a handler closed or replaced the session
    }
    reading = false;
}

void TTnCnx::ProcessChunk(QByteArray &chunk)
{
    if (OfferToZModem(chunk))
        return;
    if (socket->isSsh()) {
        // An SSH channel carries the host's bytes as they are.
        AppendData(chunk.constData(), chunk.size());
        FlushData();
        return;
    }

    QPointer<TTnCnx> self(this);
    const unsigned thisAttempt = attempt;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const uint8_t b = uint8_t(chunk[i]);
        switch (parser.Feed(b)) {
        case TTnParser::tnNone:
            continue;
        case TTnParser::tnData: {
            AppendData(char(b));
            // The bytes up to the next IAC are data as well: one copy
            // instead of a parser step per byte.
            const char *run = chunk.constData() + i + 1;
            const qsizetype rest = chunk.size() - i - 1;
            const void *iac = std::memchr(run, TnIAC, size_t(rest));
            const qsizetype n = iac ? static_cast<const char *>(iac) - run : rest;
            AppendData(run, n);
            i += n;
            continue;
        }
        case TTnParser::tnNegotiate:
            Negotiate(parser.Verb(), parser.Option());
            break;
        case TTnParser::tnSubnegotiation:
            HandleSubnegotiation(parser.Subnegotiation());
            break;
        case TTnParser::tnEndOfRecord:
            if (OnEndOfRecord)
                OnEndOfRecord(this);
            break;
        }
        // Handlers ran: the rest of this chunk belongs to a session that
        // no longer exists if they closed or replaced it.
        if (SessionGone(self, thisAttempt))
            return;
    }
    FlushData();
}

bool TTnCnx::SessionGone(const QPointer<TTnCnx> &self, unsigned thisAttempt)
{
    return !self || self->attempt != thisAttempt;
}

void TTnCnx::AppendData(char b)
{
    dataBuf[dataCount++] = b;
    if (dataCount == DataMax)
        FlushData();
}

void TTnCnx::AppendData(const char *data, qsizetype n)
{
    while (n > 0) {
        const qsizetype take = std::min<qsizetype>(n, DataMax - dataCount);
        std::memcpy(dataBuf + dataCount, data, size_t(take));
        dataCount += int(take);
        data += take;
        n -= take;
        if (dataCount == DataMax)
            FlushData();
    }
}

void TTnCnx::FlushData()
{
    if (dataCount == 0)
        return;
    if (!OnDataAvailable) {
        dataCount = 0;
        return;
    }
    // A block of its own, so a handler that reads more data (and so refills
    // the buffer) cannot overwrite what it is looking at.
    const QByteArray block(dataBuf, dataCount); // QByteArray keeps a zero byte after the data
    dataCount = 0;
    OnDataAvailable(this, block.constData(), int(block.size()));
}

// ---------------------------------------------------------------- socket events

void TTnCnx::OnSocketConnected()
{
    phase = TPhase::Connected;
    if (OnSessionConnected)
        OnSessionConnected(this, TnErrNone);
}

void TTnCnx::OnSocketError(uint16_t code)
{
    if (code == TnErrWouldBlock)
        return;
    switch (phase) {
    case TPhase::Idle:
        break;
    case TPhase::Connecting:
        FailAttempt(code);
        break;
    case TPhase::Connected: {
        // What arrived before the end is still delivered, ahead of the
        // status text.
        QPointer<TTnCnx> self(this);
        const unsigned thisAttempt = attempt;
        ReadPending(true);
        if (!self || attempt != thisAttempt)
            return;
        if (code == TnErrConnectionReset) {
            // The normal end of a BBS session: the session closes without error.
            Display(RemoteClosedText);
        } else {
            closeError = code;
            Display("\r\n**** ERROR: " + QByteArray::number(code) + " ****\r\n");
        }
        break;
    }
    }
}

void TTnCnx::OnSocketDisconnected()
{
    if (phase != TPhase::Connected)
        return;
    QPointer<TTnCnx> self(this);
    const unsigned thisAttempt = attempt;
    ReadPending(true);
    if (!self || attempt != thisAttempt || phase != TPhase::Connected)
        return;
    phase = TPhase::Idle;
    if (OnSessionClosed)
        OnSessionClosed(this, closeError);
}

// An attempt that never connected: session-connected with the error, then
// session-closed with the same code. The attempt stays current while the
// first handler runs, so a Connect() or Close() made there ends it (and
// raises its closed event) before anything else happens.
void TTnCnx::FailAttempt(uint16_t code)
{
    socket->abort();
    closeError = code;
    QPointer<TTnCnx> self(this);
    const unsigned thisAttempt = attempt;
    if (OnSessionConnected)
        OnSessionConnected(this, code);
    if (!self || attempt != thisAttempt || phase != TPhase::Connecting)
        return;
    phase = TPhase::Idle;
    if (OnSessionClosed)
        OnSessionClosed(this, code);
}

// Ends the current session at once, without waiting for queued data.
void TTnCnx::AbandonSession()
{
    ++attempt; // callbacks still queued for this session are stale now
    dataCount = 0;
    if (phase == TPhase::Connected) {
        QPointer<TTnCnx> self(this);
        socket->flush();
        socket->abort(); // raises disconnected, which closes the session
        if (!self || phase == TPhase::Idle)
            return;
    }
    socket->abort();
    phase = TPhase::Idle;
    if (OnSessionClosed)
        OnSessionClosed(this, closeError);
}

} // namespace trevant
