#pragma once
// The byte stream a BBS session runs over: a TCP connection, optionally
// through a SOCKS5 or HTTP proxy (whose handshake TProxyTunnel speaks), and
// optionally carrying an SSH session whose channel then is the stream. It
// offers the few socket calls the telnet connection makes, under the same
// names and with the same order of signals, so the connection works the
// same over either:
//   connected, then readyRead any number of times, then (when the host or
//   the network ends it) errorOccurred and disconnected; a connect that
//   fails gives errorOccurred alone; abort() of a connected stream raises
//   disconnected before it returns.
// The stream counts as connecting until the proxy's tunnel (and, over SSH,
// the shell channel) is open, and while the user is asked for the proxy's
// login: a proxy that wants one is asked again with the answer, on a new
// connection, so no connection is left waiting behind a dialog.

#include "telnet/cnxui.h"
#include "telnet/proxytunnel.h"
#include "telnet/sshlink.h"

#include <QAbstractSocket>
#include <QNetworkProxy>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QTcpSocket;

namespace trevant {

class TCnxSocket : public QObject
{
    Q_OBJECT
public:
    // Proxy logins asked of the user before the attempt gives up.
    static constexpr int ProxyLoginTries = 3;

    explicit TCnxSocket(QObject *parent = nullptr);
    ~TCnxSocket() override;

    // --- settings, read when connecting
    bool UseSSH = false;
    QNetworkProxy Proxy{QNetworkProxy::DefaultProxy};
    TSshSettings Ssh;
    QByteArray TermType = "vt100"; // the SSH pseudo-terminal's type
    TCnxUi *Ui = nullptr;

    // Over SSH, host may be "user@host" (the settings' default user
    // otherwise).
    void connectToHost(const QString &host, quint16 port);
    void abort();
    QAbstractSocket::SocketState state() const;
    qint64 write(const char *data, qint64 len);
    qint64 bytesToWrite() const;
    qint64 bytesAvailable() const;
    QByteArray read(qint64 maxLen);
    // Acknowledges received data as soon as it is read, instead of holding
    // the acknowledgement back for a reply to carry, as the system does on
    // a connection that looks interactive (TCP_QUICKACK where it exists).
    // A host that writes in small pieces with Nagle's algorithm on sends
    // nothing more until its last piece is acknowledged.
    void acknowledgeNow();
    void setReadBufferSize(qint64 size);
    bool flush();
    // The terminal's size, for the SSH pseudo-terminal.
    void setWindowSize(QPoint size);
    bool isSsh() const { return UseSSH; }
    // More about the last failure than its code says; may be empty.
    QString errorDetail() const { return detail; }

Q_SIGNALS:
    void connected();
    void readyRead();
    void errorOccurred(uint16_t code);
    void disconnected();

private:
    bool ViaProxy() const;
    void ConnectTcp();
    void TcpConnected();
    void TunnelRead();
    void StreamOpen();
    void TcpError(QAbstractSocket::SocketError error);
    void ProxyLogin(bool refused, const QString &why);
    void AskProxyLogin(bool refused, unsigned thisRound);
    void FailAttempt(uint16_t code, const QString &why);
    void ResetTcp();
    void DropLink();

    QTcpSocket *tcp;
    QPointer<TSshLink> link;
    QString targetHost;      // the BBS (over SSH without the user)
    quint16 targetPort = 0;
    QString sshUser;
    QPoint windowSize{80, 24};
    qint64 readLimit = 0;
    unsigned generation = 0; // counts connects, so a handler's new connect is left alone
    unsigned round = 0;      // counts connects and aborts, so a late answer is dropped
    QString detail;

    // The proxy's handshake while it runs; the login for it.
    std::unique_ptr<TProxyTunnel> tunnel;
    bool tunnelOpen = false;
    QString proxyUser, proxyPassword;
    int loginTries = 0;
    bool asking = false;     // the user is being asked for the proxy's login
    // The last login the user gave for a proxy, kept for later connections
    // to it (in memory only).
    QString knownProxy, knownUser, knownPassword;
};

} // namespace trevant
