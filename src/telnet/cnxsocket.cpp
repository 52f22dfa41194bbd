#include "telnet/cnxsocket.h"

#include "telnet/proxysetting.h"
#include "telnet/tncnx.h"

#include <QAuthenticator>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace trevant {

TCnxSocket::TCnxSocket(QObject *parent) : QObject(parent), tcp(new QTcpSocket(this))
{
    connect(tcp, &QTcpSocket::connected, this, [this] { TcpConnected(); });
    connect(tcp, &QTcpSocket::readyRead, this, [this] {
        if (!UseSSH)
            emit readyRead();
    });
    connect(tcp, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { TcpError(e); });
    connect(tcp, &QTcpSocket::disconnected, this, [this] {
        if (!UseSSH)
            emit disconnected();
    });
    connect(tcp, &QTcpSocket::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &p, QAuthenticator *a) { ProxyLogin(p, a); });
}

TCnxSocket::~TCnxSocket()
{
    // Going away quietly: the link and the socket raise nothing more.
    tcp->disconnect(this);
    if (link) {
        link->disconnect(this);
        link->Close();
        delete link;
    }
}

void TCnxSocket::connectToHost(const QString &host, quint16 port)
{
    DropLink();
    ++generation;
    detail.clear();
    proxyAsked = false;
    tcp->setProxy(Proxy);
    // Over SSH the link sets the socket's buffer for its relay.
    tcp->setReadBufferSize(UseSSH ? 0 : readLimit);
    QString target = host;
    if (UseSSH) {
        SplitUserHost(host, Ssh.DefaultUser, &sshUser, &sshHost);
        sshPort = port;
        target = sshHost;
    }
    tcp->connectToHost(target, port);
}

void TCnxSocket::TcpConnected()
{
    if (!UseSSH) {
        emit connected();
        return;
    }
    TSshLink::TTarget t;
    t.user = sshUser;
    t.host = sshHost;
    t.port = sshPort;
    t.termType = TermType.toLower();
    t.size = windowSize;
    link = new TSshLink(tcp, t, Ssh, Ui, this);
    if (readLimit > 0)
        link->SetReadLimit(readLimit);
    TSshLink *l = link;
    connect(l, &TSshLink::Opened, this, [this] { emit connected(); });
    connect(l, &TSshLink::ReadyRead, this, [this] { emit readyRead(); });
    connect(l, &TSshLink::Failed, this, [this, l](uint16_t code) {
        const bool wasOpen = state() == QAbstractSocket::ConnectedState;
        detail = l->ErrorDetail();
        DropLink();
        tcp->flush();
        tcp->abort();
        QPointer<TCnxSocket> self(this);
        const unsigned thisGeneration = generation;
        emit errorOccurred(code);
        if (wasOpen && self && generation == thisGeneration)
            emit disconnected();
    });
    connect(l, &TSshLink::Finished, this, [this, l] {
        detail = l->ErrorDetail();
        // Like a TCP peer that closes: what is unread stays readable while
        // the signals are handled, and a handler may start a new session.
        QPointer<TCnxSocket> self(this);
        const unsigned thisGeneration = generation;
        l->disconnect(this);
        tcp->flush();
        emit errorOccurred(TnErrConnectionReset);
        if (!self || generation != thisGeneration)
            return;
        emit disconnected();
        if (!self || generation != thisGeneration)
            return;
        DropLink();
        tcp->abort();
    });
    l->Start();
}

void TCnxSocket::TcpError(QAbstractSocket::SocketError error)
{
    // Over SSH, the link sees the end of the TCP connection and tells it
    // itself, once what came before it is through.
    if (UseSSH && link)
        return;
    // The code's own text says what Qt would (in other words).
    emit errorOccurred(SocketErrorCode(error));
}

void TCnxSocket::ProxyLogin(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    // Asked once per connection: a second request means the answer was
    // wrong, and the attempt fails with the proxy's refusal.
    if (!Ui || proxyAsked)
        return;
    proxyAsked = true;
    TLoginQuestion q;
    q.title = QStringLiteral("Proxy %1:%2").arg(proxy.hostName()).arg(proxy.port());
    q.instruction = QStringLiteral("The proxy wants a user name and password.");
    q.prompts << TLoginPrompt{QStringLiteral("User:"), true}
              << TLoginPrompt{QStringLiteral("Password:"), false};
    QStringList answers;
    if (Ui->AnswerLogin(q, &answers)) {
        authenticator->setUser(answers.value(0));
        authenticator->setPassword(answers.value(1));
    }
    for (QString &s : answers)
        s.fill(QChar(0));
}

void TCnxSocket::DropLink()
{
    if (!link)
        return;
    TSshLink *l = link;
    link = nullptr;
    l->disconnect(this);
    l->Close();
    // The link may be the one raising the signal being handled.
    l->deleteLater();
}

void TCnxSocket::abort()
{
    if (!UseSSH || !link) {
        tcp->abort();
        return;
    }
    const bool wasOpen = link->IsOpen();
    DropLink();
    tcp->flush();
    tcp->abort();
    if (wasOpen)
        emit disconnected();
}

QAbstractSocket::SocketState TCnxSocket::state() const
{
    const QAbstractSocket::SocketState s = tcp->state();
    if (!UseSSH || s != QAbstractSocket::ConnectedState)
        return s;
    return link && link->IsOpen() ? QAbstractSocket::ConnectedState
                                  : QAbstractSocket::ConnectingState;
}

qint64 TCnxSocket::write(const char *data, qint64 len)
{
    if (!UseSSH)
        return tcp->write(data, len);
    return link && link->IsOpen() ? link->Write(data, len) : -1;
}

qint64 TCnxSocket::bytesToWrite() const
{
    if (UseSSH && link)
        return link->BytesToWrite();
    return tcp->bytesToWrite();
}

qint64 TCnxSocket::bytesAvailable() const
{
    if (!UseSSH)
        return tcp->bytesAvailable();
    return link ? link->BytesAvailable() : 0;
}

QByteArray TCnxSocket::read(qint64 maxLen)
{
    if (!UseSSH)
        return tcp->read(maxLen);
    return link ? link->Read(maxLen) : QByteArray();
}

void TCnxSocket::acknowledgeNow()
{
#ifdef TCP_QUICKACK
    // The setting does not last (the system goes back to delaying when it
    // sees fit), so callers repeat it after each read.
    const qintptr fd = tcp->socketDescriptor();
    const int on = 1;
    if (fd >= 0)
        setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

void TCnxSocket::setReadBufferSize(qint64 size)
{
    readLimit = size;
    if (!UseSSH)
        tcp->setReadBufferSize(size);
    else if (link)
        link->SetReadLimit(size);
}

bool TCnxSocket::flush()
{
    if (UseSSH && link) {
        link->Flush();
        return true;
    }
    return tcp->flush();
}

void TCnxSocket::setWindowSize(QPoint size)
{
    windowSize = size;
    if (UseSSH && link)
        link->Resize(size);
}

} // namespace trevant
