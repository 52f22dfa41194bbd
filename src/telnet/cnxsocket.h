#pragma once
// The byte stream a BBS session runs over: a TCP connection, optionally
// through a proxy, and optionally carrying an SSH session whose channel
// then is the stream. It offers the few socket calls the telnet connection
// makes, under the same names and with the same order of signals, so the
// connection works the same over either:
//   connected, then readyRead any number of times, then (when the host or
//   the network ends it) errorOccurred and disconnected; a connect that
//   fails gives errorOccurred alone; abort() of a connected stream raises
//   disconnected before it returns.
// Over SSH the stream counts as connecting until the shell channel is open.

#include "telnet/cnxui.h"
#include "telnet/sshlink.h"

#include <QAbstractSocket>
#include <QNetworkProxy>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAuthenticator;
class QTcpSocket;

namespace trevant {

class TCnxSocket : public QObject
{
    Q_OBJECT
public:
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
    void TcpConnected();
    void TcpError(QAbstractSocket::SocketError error);
    void ProxyLogin(const QNetworkProxy &proxy, QAuthenticator *authenticator);
    void DropLink();

    QTcpSocket *tcp;
    QPointer<TSshLink> link;
    QString sshUser, sshHost;
    quint16 sshPort = 22;
    QPoint windowSize{80, 24};
    qint64 readLimit = 0;
    bool proxyAsked = false;
    unsigned generation = 0; // counts connects, so a handler's new connect is left alone
    QString detail;
};

} // namespace trevant
