#pragma once
// TzpModem: ZModem file transfer through the telnet stream of a BBS
// session. It receives any number of files when the host's program starts
// sending (its ZRQINIT arrives) and sends the files the user picks when the
// host's program starts receiving (its ZRINIT arrives). The connection
// hands it every raw chunk while a transfer runs; what is left of a chunk
// after the transfer has ended belongs to the terminal again. It shows its
// progress through a TZStatusView and asks for files through TZModemUi;
// without them (in tests) it runs the same, showing nothing and sending
// nothing.
//
// Invariants (asserted in the tests):
//  - offsets only grow: the bytes received of a download and the position
//    of an upload change only by what was written or sent, except on ZRPOS,
//    when an upload moves to exactly the offset the receiver asked for (a
//    download asks for its own last good offset and stays there);
//  - the file is closed on every way out: complete, skipped, cancelled from
//    either side, failed, the connection closed, the engine destroyed;
//  - nothing is written outside the download folder: a received name keeps
//    one safe component and files are created new, never through an
//    existing name or link; an unfinished download keeps the name
//    NAME.part, so a name without it is always a complete file;
//  - every transfer ends: a failure (cancel from either side, too many
//    errors, a file error, the connection closed) ends it at once with a
//    status that says why and one end report; a peer that falls silent is
//    asked again and given up after MaxTimeouts, a receiver that stops
//    reading what is sent after as long, and one whose program ended (its
//    host's text arrives instead of frames) after TextGrace, that text
//    going back to the terminal, also while the user is choosing files;
//    nothing is sent to a peer that has gone;
//  - work is bounded by progress: errors in a row count towards MaxErrors,
//    and a restart request counts as one unless it asks for an offset
//    beyond every one asked for before;
//  - a partial download keeps what reached the disk, and its status says
//    how many bytes that is.

#include "zmodem/tpzfiles.h"
#include "zmodem/zframe.h"
#include "zmodem/zstatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>

class QTimer;

namespace trevant {

// What the engine needs of the connection.
class TZLink
{
public:
    virtual ~TZLink() = default;
    virtual bool IsConnected() const = 0;
    // Sends the bytes unchanged; -1 without a connection.
    virtual int Send(const char *buffer, int len) = 0;
    // Bytes accepted by Send() that the network has not taken yet.
    virtual qint64 BytesToWrite() const = 0;
    // Hands queued bytes to the network now, as far as it takes them.
    virtual void Flush() = 0;
    // The stream is not telnet-escaped.
    virtual bool UseSSH() const = 0;
    // Host text that arrived during a transfer whose peer has gone: it
    // belongs to the terminal. Ends the connection's transfer mode.
    virtual void ToTerminal(const QByteArray &bytes) = 0;
};

class TzpModem : public QObject
{
public:
    // State codes; their numbers are the ones the connection's trigger and
    // the status table know.
    enum TState : uint8_t {
        szInit = 0,
        szHandshake = 1,
        szCheckFile = 4,
        szSending = 7,
        szWindowAck = 8,
        szLastBlock = 9,
        szCheckEOF = 11,
        szWaitFin = 12,
        szAbort = 14,
        szDone = 16,
        rzWaitHeader = 19,
        rzFileInfo = 20,
        rzWaitData = 26,
        rzData = 27,
        rzWaitEOF = 29,
        rzError = 33,
        rzWaitCancel = 34,
        rzCleanUp = 35,
        rzDone = 36,
    };

    // Errors in a row (damaged frames, repositions without progress) after
    // which a transfer gives up.
    static constexpr int MaxErrors = 20;
    static constexpr int BlockMax = 4096;      // data bytes per sent subpacket
    static constexpr int SendInterval = 10;    // ms between send timer ticks
    // A tick keeps sending while fewer bytes than this wait in the socket
    // and it has run for less than SendBudget ms.
    static constexpr qint64 SendAhead = 256 * 1024;
    static constexpr int SendBudget = 8;
    // Requests repeated when the peer says nothing for Timeout ms; the
    // transfer gives up after MaxTimeouts of them.
    static constexpr int MaxTimeouts = 3;
    // Raw bytes kept since the last frame, to give host text back.
    static constexpr int PendingMax = 64 * 1024;

    // ui may be null: no window and no files to send.
    TzpModem(std::unique_ptr<TZLink> link, TZModemUi *ui, QObject *parent = nullptr);
    ~TzpModem() override;

    // Parsers, counters and flags to their start; telnet mode from the link.
    void InitParser();
    // Starts receiving: announces ZRINIT (with ESCCTL over telnet).
    void PrepareReceive();
    // Starts sending: types "rz" and sends ZRQINIT.
    void PrepareTransmit();
    // Each returns how many bytes of the chunk belong to the transfer; the
    // rest follows its end and belongs to the terminal.
    qsizetype ProcessZModemReceive(const char *buffer, qsizetype len);
    qsizetype ProcessZModemTransmit(const char *buffer, qsizetype len);
    // The connection has closed: a running transfer ends with that status.
    void ConnectionClosed();
    // The Cancel button: a running transfer stops at once on both sides; a
    // finished one closes its window.
    void RequestCancel();

    // Where received files go; empty: the user's Downloads folder.
    QString DownloadPath;
    // How long the peer may be silent while an answer is due (ms).
    int Timeout = 10000;
    // How long host text may stand after the last frame before the peer
    // counts as gone (ms): its program ended without a word.
    int TextGrace = 2000;

    TState State() const { return state; }
    bool Receiving() const { return receiving; }
    // Still moving file data or negotiating one.
    bool Running() const;
    // Something went wrong in the last transfer (the status tells what).
    bool Failed() const { return failed; }
    const TZFigures &Figures() const { return figures; }
    // Bytes received of the current download, or the position of the
    // current upload.
    qint64 Offset() const;
    // Files received (their paths) or sent whole in the last transfer.
    const QStringList &CompletedFiles() const { return completed; }
    TZStatusView *Window() const { return window.get(); }

private:
    // One direction of a transfer (zreceiver.h, zsender.h). The engine
    // reads the frames and keeps what both share: the link, the encoder
    // and reader, the state, the figures, the watch on the peer's silence
    // and how a transfer ends.
    class TSide
    {
    public:
        explicit TSide(TzpModem &engine) : zm(engine) {}
        virtual ~TSide() = default;
        TSide(const TSide &) = delete;
        TSide &operator=(const TSide &) = delete;

        // A complete header (sound or damaged) and a complete subpacket.
        virtual void OnHeader() = 0;
        virtual void OnSubpacket() {}
        // The peer said nothing while an answer was due: ask again.
        virtual void Retry() = 0;
        // Bytes received of the current file, or the upload's position.
        virtual qint64 Offset() const = 0;
        // Closes the side's file; returns a note on a partial download kept.
        virtual QString CloseFiles() = 0;
        // What follows our cancel sequence to the peer.
        virtual void FollowCancel() {}
        // The user is being asked something (the files to send): the
        // peer's silence does not count meanwhile.
        virtual bool WaitingForUser() const { return false; }

    protected:
        TzpModem &zm;
    };
    class TReceiver;
    class TSender;

    TSide &Side() const;
    void BeginTransfer(bool receive);
    qsizetype Process(const char *buffer, qsizetype len);
    void SetState(TState s);
    void SetStatus(const QString &text);
    void ShowStatus(bool force = false);
    void Send();
    void SendHex(uint8_t type, uint32_t value);
    void SendCancel();
    void Fail(const QString &why, bool sendCancel);
    void Finish(const QString &text);
    void NoteFailure(const QString &why);
    QString CloseFiles();
    qsizetype SkipHeaderTail(const char *p, qsizetype n) const;
    qsizetype SkipCancelTail(const char *p, qsizetype n) const;
    void RemoteCancelled();
    void FrameSeen();
    void Keep(const char *p, qsizetype n);
    qsizetype HostTextStart(qsizetype from) const;
    void GiveBackText();
    void StartWatch();
    void Watch();

    std::unique_ptr<TZLink> link;
    TZModemUi *ui;
    std::unique_ptr<TZStatusView> window;
    TZEncoder enc;
    TZReader reader;
    QByteArray out;
    std::unique_ptr<TReceiver> rx;
    std::unique_ptr<TSender> tx;

    bool receiving = true;
    TState state = rzDone;
    bool telnetMode = true;
    bool failed = false;
    QString failure;            // the last thing that went wrong
    bool cancelSent = false;
    int errors = 0;
    QStringList completed;

    TZFigures figures;
    QString status;
    QString fileName = QStringLiteral("noname");
    qint64 fileSize = 99999;
    QElapsedTimer started;      // of the current file
    QElapsedTimer shown;        // last figures pushed to the window

    // the peer's silence and host text after the last frame
    QTimer *watchdog = nullptr;
    QElapsedTimer lastFrame;
    QElapsedTimer silence;      // since the last frame, request repeated or question answered
    QElapsedTimer textSince;    // valid while pendingText
    QByteArray pending;
    bool pendingText = false;
    qsizetype textAt = -1;      // where the host's text starts in pending
    bool afterHexHeader = false; // pending follows a hex header
    int timeouts = 0;
    bool processing = false;    // inside ProcessZModem...()
};

} // namespace trevant
