#pragma once
// An SSH session over an already connected TCP socket, driven without ever
// blocking the event loop: the handshake, the host-key check against
// known_hosts, the login and one interactive channel with a pseudo-terminal
// of the terminal's size. The protocol is libssh's; this class only drives
// it from socket notifiers.
//
// libssh wants a file descriptor of its own, while the TCP socket may sit
// behind a proxy whose handshake Qt has done (and whose buffers may already
// hold the host's first bytes). So libssh gets one end of a local socket
// pair, and the link relays between the other end and the TCP socket, with
// bounded buffers in both directions.
//
// Steps: handshake -> host key -> login (none, public key, keyboard-
// interactive, password) -> channel -> pseudo-terminal -> shell -> open.
// Every step that cannot finish now returns and is taken up again when the
// socket pair has news.
//
// Invariants:
//  - Opened is raised at most once, and only after a shell channel exists;
//    Failed or Finished at most once, after which the link does nothing more;
//  - received bytes wait in a buffer of at most the read limit (ReadMax
//    when none is set); while it is full nothing more is taken from libssh,
//    so the host is held back by the SSH window and TCP itself;
//  - a host key is never accepted without the user's word: an unknown key
//    is asked about (refused without a TCnxUi), a changed one refused;
//  - answers typed for a login are wiped from memory once sent.

#include "telnet/cnxui.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_counter_struct;

namespace trevant {

// SSH settings of a connection; the defaults are the user's own files.
// The user's own files are under UserSshDir(), $HOME/.ssh.
struct TSshSettings {
    QString DefaultUser = QStringLiteral("bbs"); // BBS servers take their guests as "bbs"
    QString KnownHostsFile;        // empty: $HOME/.ssh/known_hosts
    QString GlobalKnownHostsFile;  // empty: /etc/ssh/ssh_known_hosts
    QStringList Identities;        // key files tried before $HOME/.ssh/id_*
    int HandshakeTimeoutMs = 30000;  // from TCP connected to the shell; time in dialogs not counted
};

// $HOME/.ssh (HOME as the environment has it, not the account's home).
QString UserSshDir();

// "user@host" split at its last '@'; a host alone takes defaultUser.
void SplitUserHost(const QString &address, const QString &defaultUser, QString *user,
                   QString *host);

class TSshLink : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 ReadMax = 256 * 1024;   // received bytes held for the reader
    static constexpr qint64 RelayMax = 1024 * 1024; // bytes queued on the TCP socket before the relay waits
    static constexpr int LoginTries = 3;            // per password or keyboard-interactive

    struct TTarget {
        QString user, host;
        quint16 port = 22;
        QByteArray termType = "vt100";
        QPoint size{80, 24};
    };

    // tcp must be connected; it stays its owner's, the link only reads,
    // writes and watches it.
    TSshLink(QTcpSocket *tcp, const TTarget &target, const TSshSettings &settings, TCnxUi *ui,
             QObject *parent = nullptr);
    ~TSshLink() override;
    TSshLink(const TSshLink &) = delete;
    TSshLink &operator=(const TSshLink &) = delete;

    void Start();
    bool IsOpen() const { return step == TStep::Open; }
    // Ends the session: the goodbye to the host goes into the TCP socket's
    // queue, and nothing is raised.
    void Close();

    qint64 Write(const char *data, qint64 len);
    qint64 BytesToWrite() const;
    qint64 BytesAvailable() const { return inbox.size(); }
    QByteArray Read(qint64 maxLen);
    // 0: ReadMax.
    void SetReadLimit(qint64 limit);
    void Flush();
    void Resize(QPoint size);
    // libssh's words about the last failure, for the status bar.
    QString ErrorDetail() const { return detail; }

Q_SIGNALS:
    void Opened();
    void ReadyRead();
    // Before Opened: the attempt failed. After: the session broke.
    void Failed(uint16_t code);
    // After Opened: the host ended the session.
    void Finished();

private:
    enum class TStep {
        Idle, Handshake, HostKey, AuthNone, PickLogin, AuthPublicKey, AuthKbdInt,
        AuthPassword, Channel, Pty, Shell, Open, Done
    };
    enum class TRun { Again, Next, Stop };

    QString KnownHostsFile() const;
    void Advance();
    TRun RunStep();
    TRun CheckHostKey();
    TRun PickLogin();
    TRun KbdIntStep();
    TRun PasswordStep();
    TRun LoginResult(int rc, bool *counted);
    bool Ask(const TLoginQuestion &question, QStringList *answers);
    void Pump();
    void FlushOut();
    void UpdateNotifiers();
    void SchedulePump();
    void Fail(uint16_t code, const QString &why = QString());
    void HostEnded();
    void Shutdown();

    // The relay between the socket pair and the TCP socket.
    void TcpToPair();
    void PairToTcp();
    void TcpGone(uint16_t code);

    QTcpSocket *tcp;
    TTarget target;
    TSshSettings settings;
    TCnxUi *ui;

    ssh_session_struct *session = nullptr;
    std::unique_ptr<ssh_counter_struct> socketCounter; // bytes libssh took from its socket
    ssh_channel_struct *channel = nullptr;
    int sshFd = -1;   // libssh's end of the pair (libssh closes it)
    int relayFd = -1; // ours
    bool sshOwnsFd = false;
    QSocketNotifier *sshRead = nullptr, *sshWrite = nullptr;
    QSocketNotifier *relayRead = nullptr, *relayWrite = nullptr;
    QByteArray toPair;    // from TCP, waiting for room in the pair
    bool tcpEnded = false;
    uint16_t tcpError = 0;

    TStep step = TStep::Idle;
    bool busy = false;       // inside Advance or Pump (or a dialog they opened)
    bool pumpQueued = false;
    bool endSeen = false;    // the host has ended the channel; the end waits for the reader
    int methods = 0;         // login methods the host offers
    bool triedPublicKey = false;
    int kbdIntTries = 0, passwordTries = 0;
    QByteArray password;     // while a password login is under way
    QByteArray inbox, outbox;
    qint64 readLimit = 0;
    QTimer handshakeTimer;
    QString detail;
};

} // namespace trevant
