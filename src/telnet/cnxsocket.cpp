#include "telnet/cnxsocket.h"

#include "telnet/proxysetting.h"
#include "telnet/tncnx.h"

#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace trevant {

namespace {

void wipe(QString &secret)
{
    secret.fill(QChar(0));
    secret.clear();
}

// What a failure to reach the proxy itself means, as the user reads it:
// the proxy's doing, not the BBS's.
uint16_t ProxyCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TnErrProxyRefused;
    case QAbstractSocket::HostNotFoundError:
        return TnErrProxyNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return TnErrProxyTimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return TnErrProxyClosed;
    default:
        return SocketErrorCode(error);
    }
}

} // namespace

TCnxSocket::TCnxSocket(QObject *parent) : QObject(parent), tcp(new QTcpSocket(this))
{
    connect(tcp, &QTcpSocket::connected, this, [this] { TcpConnected(); });
    connect(tcp, &QTcpSocket::readyRead, this, [this] {
        if (tunnel)
            TunnelRead();
        else if (!UseSSH)
            emit readyRead();
    });
    connect(tcp, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { TcpError(e); });
    connect(tcp, &QTcpSocket::disconnected, this, [this] {
        if (!UseSSH && !tunnel)
            emit disconnected();
    });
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
    wipe(proxyPassword);
    wipe(knownPassword);
}

bool TCnxSocket::ViaProxy() const
{
    return Proxy.type() == QNetworkProxy::Socks5Proxy || Proxy.type() == QNetworkProxy::HttpProxy;
}

void TCnxSocket::connectToHost(const QString &host, quint16 port)
{
    DropLink();
    ++generation;
    ++round;
    detail.clear();
    tunnel.reset();
    asking = false;
    loginTries = 0;
    if (UseSSH) {
        SplitUserHost(host, Ssh.DefaultUser, &sshUser, &targetHost);
    } else {
        targetHost = host;
    }
    targetPort = port;
    proxyUser = Proxy.user();
    proxyPassword = Proxy.password();
    // A login the user gave this proxy before stands in for a password the
    // proxy text does not hold.
    const QString proxyName = Proxy.hostName() + QLatin1Char(':') + QString::number(Proxy.port());
    if (ViaProxy() && proxyPassword.isEmpty() && knownProxy == proxyName
        && (proxyUser.isEmpty() || proxyUser == knownUser)) {
        proxyUser = knownUser;
        proxyPassword = knownPassword;
    }
    ConnectTcp();
}

void TCnxSocket::ConnectTcp()
{
    tunnelOpen = false;
    // Over SSH the link sets the socket's buffer for its relay.
    tcp->setReadBufferSize(UseSSH ? 0 : readLimit);
    if (ViaProxy()) {
        // The proxy's handshake is ours, so that a login can be asked
        // before anything is reported and its refusals can be told apart.
        tcp->setProxy(QNetworkProxy::NoProxy);
        tcp->connectToHost(Proxy.hostName(), Proxy.port());
    } else {
        tcp->setProxy(Proxy);
        tcp->connectToHost(targetHost, targetPort);
    }
}

void TCnxSocket::TcpConnected()
{
    if (!ViaProxy()) {
        StreamOpen();
        return;
    }
    tunnel = std::make_unique<TProxyTunnel>(
        Proxy.type() == QNetworkProxy::Socks5Proxy ? TProxyTunnel::Socks5 : TProxyTunnel::Http,
        targetHost, targetPort, proxyUser, proxyPassword);
    tcp->write(tunnel->Start());
    if (tcp->bytesAvailable() > 0)
        TunnelRead();
}

// The proxy's answers, taken from the socket as far as they go; what
// follows them stays for the stream's reader.
void TCnxSocket::TunnelRead()
{
    while (tunnel) {
        const QByteArray seen = tcp->peek(TProxyTunnel::HeadMax);
        qsizetype used = 0;
        QByteArray out;
        const TProxyTunnel::TStep step = tunnel->Feed(seen.constData(), seen.size(), used, out);
        tcp->skip(used);
        if (!out.isEmpty())
            tcp->write(out);
        switch (step) {
        case TProxyTunnel::ptWait:
            if (used == 0)
                return;
            break;
        case TProxyTunnel::ptOpen:
            tunnel.reset();
            tunnelOpen = true;
            StreamOpen();
            return;
        case TProxyTunnel::ptLogin:
            ProxyLogin(tunnel->TriedLogin(), tunnel->Detail());
            return;
        case TProxyTunnel::ptFailed:
            FailAttempt(tunnel->Error(), tunnel->Detail());
            return;
        }
    }
}

// The TCP connection (and the proxy's tunnel, if any) is open: the stream
// is, or over SSH the session starts on it.
void TCnxSocket::StreamOpen()
{
    if (!UseSSH) {
        const unsigned thisGeneration = generation;
        QPointer<TCnxSocket> self(this);
        emit connected();
        // The BBS's first bytes may have come with the proxy's answer.
        if (self && generation == thisGeneration && tcp->bytesAvailable() > 0)
            emit readyRead();
        return;
    }
    TSshLink::TTarget t;
    t.user = sshUser;
    t.host = targetHost;
    t.port = targetPort;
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
    // Until the tunnel is open, every failure is the proxy's.
    if (ViaProxy() && !tunnelOpen) {
        FailAttempt(ProxyCode(error), QString());
        return;
    }
    // The code's own text says what Qt would (in other words).
    emit errorOccurred(SocketErrorCode(error));
}

// The attempt fails before the stream was open: the socket is closed
// without a word of its own, then the failure is told.
void TCnxSocket::FailAttempt(uint16_t code, const QString &why)
{
    detail = why;
    ResetTcp();
    emit errorOccurred(code);
}

// The proxy wants a login (refused: it did not take the one sent). The
// user is asked out of the socket's own signal, with this connection
// closed; the answer goes to the proxy on a new one.
void TCnxSocket::ProxyLogin(bool refused, const QString &why)
{
    ResetTcp();
    if (!Ui || loginTries >= ProxyLoginTries) {
        FailAttempt(refused ? TnErrProxyLoginRefused : TnErrProxyAuthRequired, why);
        return;
    }
    asking = true;
    const unsigned thisRound = round;
    QTimer::singleShot(0, this, [this, refused, thisRound] { AskProxyLogin(refused, thisRound); });
}

void TCnxSocket::AskProxyLogin(bool refused, unsigned thisRound)
{
    if (round != thisRound)
        return; // closed or connected elsewhere meanwhile
    TLoginQuestion q;
    q.title = QStringLiteral("Proxy %1:%2").arg(Proxy.hostName()).arg(Proxy.port());
    q.instruction = refused ? QStringLiteral("The proxy refused this user name or password. Try again.")
                            : QStringLiteral("The proxy wants a user name and password.");
    q.prompts << TLoginPrompt{QStringLiteral("User:"), true, proxyUser}
              << TLoginPrompt{QStringLiteral("Password:"), false, QString()};
    QPointer<TCnxSocket> self(this);
    QStringList answers;
    const bool answered = Ui->AnswerLogin(q, &answers);
    if (!self || round != thisRound) {
        for (QString &s : answers)
            wipe(s);
        return;
    }
    asking = false;
    if (!answered) {
        FailAttempt(TnErrProxyLoginCancelled, QString());
        return;
    }
    ++loginTries;
    answers.resize(2);
    proxyUser = answers[0];
    wipe(proxyPassword);
    proxyPassword = std::move(answers[1]);
    knownProxy = Proxy.hostName() + QLatin1Char(':') + QString::number(Proxy.port());
    knownUser = proxyUser;
    wipe(knownPassword);
    knownPassword = proxyPassword;
    ConnectTcp();
}

// Closes the TCP connection without the signals of its closing: the
// attempt goes on (or fails) on our word.
void TCnxSocket::ResetTcp()
{
    tunnel.reset();
    const QSignalBlocker quiet(tcp);
    tcp->abort();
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
    ++round;
    asking = false;
    if (tunnel) {
        ResetTcp();
        return;
    }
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
    if (asking)
        return QAbstractSocket::ConnectingState;
    const QAbstractSocket::SocketState s = tcp->state();
    if (s != QAbstractSocket::ConnectedState)
        return s;
    if (tunnel)
        return QAbstractSocket::ConnectingState;
    if (!UseSSH)
        return s;
    return link && link->IsOpen() ? QAbstractSocket::ConnectedState
                                  : QAbstractSocket::ConnectingState;
}

qint64 TCnxSocket::write(const char *data, qint64 len)
{
    if (state() != QAbstractSocket::ConnectedState)
        return -1;
    if (!UseSSH)
        return tcp->write(data, len);
    return link->Write(data, len);
}

qint64 TCnxSocket::bytesToWrite() const
{
    if (UseSSH && link)
        return link->BytesToWrite();
    return tcp->bytesToWrite();
}

qint64 TCnxSocket::bytesAvailable() const
{
    if (tunnel)
        return 0;
    if (!UseSSH)
        return tcp->bytesAvailable();
    return link ? link->BytesAvailable() : 0;
}

QByteArray TCnxSocket::read(qint64 maxLen)
{
    if (tunnel)
        return QByteArray();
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
