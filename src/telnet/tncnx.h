#pragma once
// The telnet side of a BBS session: one TCP connection, the receive parser
// that strips and answers telnet commands, and the hand-over of the data
// bytes to the owner (the terminal session).
//
// Receive path, once per chunk of at most ChunkMax raw bytes:
//   socket -> OfferToZModem (may swallow the chunk) -> TTnParser, byte by
//   byte (answers go out at once) -> data buffer -> one OnDataAvailable.
//
// The parser (tnparser.h) and the option steps (tnoptions.h) keep their own
// invariants. The connection's (checked by the tests, including on hostile
// input):
//  - OnDataAvailable gets 1..ChunkMax bytes followed by a zero byte that is
//    not counted; a chunk gives at most one call, a chunk without data bytes
//    none, and the data buffer is empty again when the call is made;
//  - the parser state persists between chunks and is reset by Connect();
//  - every Connect() is followed by exactly one OnSessionClosed; before it
//    comes exactly one OnSessionConnected (error 0 on success), unless
//    Close() or another Connect() abandoned the attempt first. Destroying
//    the connection closes the socket and raises nothing;
//  - a handler may close, reconnect or destroy the connection: the rest of
//    the chunk being parsed is then neither parsed nor delivered;
//  - option negotiation follows RFC 1143 (tnoptions.h): a host that
//    acknowledges everything cannot start a loop;
//  - at most SendQueueMax bytes wait to be sent: a write past that ends the
//    session with TnErrSendQueueFull instead of growing without bound;
//  - over SSH (UseSSH at Connect) the stream is the SSH channel's: no byte
//    is parsed as a telnet command and none is sent, and the window size
//    goes to the channel's pseudo-terminal instead of NAWS.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QString>

#include "telnet/cnxui.h"
#include "telnet/sshlink.h"
#include "telnet/tnerrors.h"
#include "telnet/tnoptions.h"
#include "telnet/tnparser.h"

#include <array>
#include <cstdint>
#include <functional>

namespace trevant {

class TCnxSocket;

class TzpModem;
class TZModemUi;

enum TSocketState {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed
};

// ZModem trigger state.
enum TRZSZmode {
    smNone,      // normal telnet
    smRZ,        // receiving a file
    smRZCleanUp, // receive finished, swallowing the sender's last bytes
    smRZCancel,  // receive failed, waiting for the sender's cancel
    smTZ,        // sending a file
    smTZCleanUp  // send finished
};

// The ZModem hex-header prefixes the trigger looks for: "**" ZDLE "B0"
// followed by the header type.
extern const QByteArray ZHeaderRQInit; // "**\x18B00": the host wants to send
extern const QByteArray ZHeaderRInit;  // "**\x18B01": the host wants to receive
extern const QByteArray ZHeaderAny;    // "**\x18B0"

// Whether `pattern` is in the chunk: the chunk's first 0x18 byte must stand
// at index 2 or later, and the pattern must start at or after two bytes
// before it. Bytes are searched as bytes; NUL does not end the chunk.
bool ZHeaderInChunk(const char *chunk, int n, const QByteArray &pattern);
// Where that pattern starts in the chunk; -1 when it is not in it.
int ZHeaderIndex(const char *chunk, int n, const QByteArray &pattern);

class TTnCnx : public QObject
{
public:
    static constexpr int ChunkMax = 2048;  // bytes read from the socket at once
    static constexpr int DataMax = 2049;   // data buffer size; flushed when full
    // The most bytes waiting to be sent. Far more than any BBS session sends
    // ahead of the host; a host that stops reading meets it, not our memory.
    static constexpr qint64 SendQueueMax = 16 << 20;

    explicit TTnCnx(QObject *parent = nullptr);
    ~TTnCnx() override;
    TTnCnx(const TTnCnx &) = delete;
    TTnCnx &operator=(const TTnCnx &) = delete;

    // --- session
    // Closes a session that is not closed (its OnSessionClosed comes first),
    // then starts connecting to Host:Port. The outcome arrives as
    // OnSessionConnected; a failure also ends with OnSessionClosed.
    void Connect();
    // Ends the session at once: what the network takes now is still handed
    // to it, whatever the host does not read is dropped. OnSessionClosed is
    // raised before Close() returns, once; closing a closed connection does
    // nothing.
    void Close();
    bool IsConnected() const;
    TSocketState GetState() const;
    // Stops and restarts the delivery of received data. While paused the
    // socket keeps at most a small amount unread, so the peer is slowed by
    // TCP itself rather than filling memory.
    void Pause();
    void Resume();

    // --- sending: bytes go out unchanged (no IAC doubling, no CR
    // translation). The result is the number of bytes accepted, -1 without
    // a connection. A send that would queue more than SendQueueMax bytes
    // ends the session (TnErrSendQueueFull) and returns -1.
    int Send(const char *buffer, int len);
    int SendStr(const QByteArray &str);
    // Room left in the send queue, for callers that can hold data back
    // (a large paste); 0 without a connection.
    qint64 SendRoom() const;
    // Requests to enable (Will, Do) or disable (Wont, Dont) an option on our
    // side (Will, Wont) or the host's (Do, Dont). Sent only when the option
    // is settled in the other state; the host's answer completes it.
    void WillOption(uint8_t option);
    void WontOption(uint8_t option);
    void DoOption(uint8_t option);
    void DontOption(uint8_t option);
    // The state of an option on our side and on the host's.
    TOptState OurOption(uint8_t option) const { return us[option]; }
    TOptState HostOption(uint8_t option) const { return him[option]; }
    // Sets WindowSize and, when DoNaws and connected, tells the host: the
    // size subnegotiation once NAWS is agreed, otherwise an offer of NAWS
    // (IAC WILL NAWS), the size following the host's DO.
    void WWindowSize(QPoint size);
    void SetTermType(const QByteArray &str) { TermType = str; }
    // Raises OnDisplay with a status text.
    void Display(const QByteArray &str);

    // --- settings
    QString Port = QStringLiteral("23"); // number or service name ("telnet")
    QString Host;
    QByteArray Location = "TNCNX";       // sent for SEND-LOCATION
    QByteArray TermType = "VT100";       // sent for TERMINAL-TYPE
    bool LocalEcho = false;              // decides the answer to ECHO
    QPoint WindowSize{80, 24};           // columns, rows
    bool DoNaws = true;                  // agree to NAWS when asked
    QString DownloadPath;                // where ZModem puts received files
    bool UseSSH = false;                 // an SSH session, not telnet; also: no telnet escaping in ZModem
    // "socks5://host:port" or "http://host:port", with user:password@ if
    // wanted; empty for none. A text not understood fails the connect with
    // TnErrProxySetting.
    QString Proxy;
    TSshSettings Ssh;
    // Asks the user about host keys and logins; without it new host keys
    // are refused and nothing is asked.
    TCnxUi *CnxUi = nullptr;

    // --- events; an unassigned event is skipped
    std::function<void(TTnCnx *, uint16_t error)> OnSessionConnected;
    std::function<void(TTnCnx *, uint16_t error)> OnSessionClosed;
    // buffer[len] == 0; the buffer belongs to the connection and is valid
    // only during the call.
    std::function<void(TTnCnx *, const char *buffer, int len)> OnDataAvailable;
    std::function<void(TTnCnx *, const QByteArray &)> OnDisplay;
    std::function<void(TTnCnx *)> OnEndOfRecord;
    std::function<void(TTnCnx *)> OnSendLoc;
    std::function<void(TTnCnx *)> OnTermType;
    std::function<void(TTnCnx *)> OnLocalEcho;

    const TTnParser &ReceiveParser() const { return parser; }
    int DataBuffered() const { return dataCount; }
    // Raw bytes the socket holds that have not been read yet.
    qint64 BytesUnread() const;
    // Raw bytes read in this session (telnet commands included).
    qint64 BytesReceived() const { return bytesReceived; }
    // More about the last failure than its code says (libssh's or the
    // proxy's words); may be empty.
    QString ErrorDetail() const;

    // --- ZModem
    // Gives transfers their progress window and file chooser; set by the
    // user interface. Without it transfers run unseen and uploads are
    // declined.
    TZModemUi *ZModemUi = nullptr;
    // The engine, created at the first transfer and kept for later ones.
    TzpModem *ZModem() const { return engine; }
    TRZSZmode ZModemMode() const { return mode; }

protected:
    // Every received chunk is offered here before the telnet parser sees
    // it: the ZModem trigger (ztrigger.cpp). Returning true means the chunk
    // was consumed (a transfer owns the stream); otherwise what is left of
    // it (the host's text before a transfer starts or after it ends) goes
    // on to the parser.
    virtual bool OfferToZModem(QByteArray &chunk);

    TRZSZmode mode = smNone;

private:
    enum class TPhase { Idle, Connecting, Connected };

    // Delivers what the socket holds. A flood is taken in slices of
    // ReadSliceMs, the rest left to a later turn of the event loop, so that
    // keys and paints are served between them and the socket keeps being
    // emptied (which keeps the host sending); toTheEnd takes everything.
    void ReadPending(bool toTheEnd = false);
    static constexpr int ReadSliceMs = 8;
    // What the socket takes in ahead of the reader. Beyond it the host is
    // held back by TCP itself, so a host that sends faster than the screen
    // takes it in cannot fill memory.
    static constexpr qint64 ReadBufferMax = qint64(1) << 20;
    void ProcessChunk(QByteArray &chunk);
    void AppendData(char b);
    void AppendData(const char *data, qsizetype n);
    void FlushData();
    void Negotiate(uint8_t verb, uint8_t option);
    bool Accepts(bool hostSide, uint8_t option) const;
    void Request(bool hostSide, bool enable, uint8_t option);
    void OptionEnabled(uint8_t option);
    void HandleSubnegotiation(const QByteArray &c);
    void SendCommand(uint8_t verb, uint8_t option);
    void SendSubnegotiation(uint8_t option, const QByteArray &payload);
    void SendWindowSize();
    void AbandonSession();
    // Static: after a handler has destroyed the connection there is no
    // object left to call a member function on.
    static bool SessionGone(const QPointer<TTnCnx> &self, unsigned thisAttempt);
    void FailAttempt(uint16_t code);
    void OnSocketConnected();
    void OnSocketError(uint16_t code);
    void OnSocketDisconnected();

    class TZModemLink;
    void StartZModem(bool receive);
    qsizetype RunZModem(const char *p, qsizetype n);
    qsizetype SwallowCancel(const char *p, qsizetype n);
    qsizetype SwallowReceiverEnd(const char *p, qsizetype n);

    TCnxSocket *socket;
    TzpModem *engine = nullptr; // a child object
    TTnParser parser;
    char dataBuf[DataMax];
    int dataCount = 0;
    TPhase phase = TPhase::Idle;
    uint16_t closeError = 0;
    QString errorDetail;    // said by Connect itself (a proxy not understood)
    unsigned attempt = 0;   // counts Connect() calls, to drop stale callbacks
    qint64 bytesReceived = 0;
    bool paused = false;
    bool reading = false;
    int signalDepth = 0;    // inside a signal of the socket
    std::array<TOptState, 256> us{};  // our options
    std::array<TOptState, 256> him{}; // the host's options
};

} // namespace trevant
