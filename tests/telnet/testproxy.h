/*
 * Each accepted socket is reparented to the QTcpServer and gets a Client object as its own child,
 * which holds buffered input, the handshake stage and the upstream socket. readyRead appends to
 * the buffer and hands it to socks() or http() until stage 3; from then on the bytes go straight
 * upstream. The handshake functions take only complete messages and otherwise return to wait for
 * more, so messages split across reads still work. open() records the target, refuses non-loopback
 * hosts and connects upstream, answering the client through the reply callback. All of this runs
 * on the owning thread's event loop.
 */
#pragma once
// A small proxy for tests, on 127.0.0.1 at a port the kernel picks: SOCKS5
// (RFC 1928, with the user/password login of RFC 1929 when asked for) or
// HTTP CONNECT (with Basic proxy authorisation when asked for). It records
// the targets clients asked for and relays bytes both ways; it reaches only
// loopback targets ("localhost" or 127.0.0.1), refusing the rest.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace trevant::test {

class TestProxy
{
public:
    enum Kind { Socks5, Http };

    // If listen fails, port() reports 0.
    explicit TestProxy(Kind kind, const QByteArray &user = {}, const QByteArray &password = {})
        : kind(kind), user(user), password(password)
    {
        server.listen(QHostAddress::LocalHost, 0);
        // One signal can stand for several connections, so the queue is drained.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                accept(s);
        });
    }
    ~TestProxy()
    {
        // Signals are cut before the server destroys its children, so lambdas capturing this do
        // not run on a proxy being torn down. The search is recursive and reaches the upstream
        // sockets too.
        for (QTcpSocket *s : server.findChildren<QTcpSocket *>())
            s->disconnect();
    }

    quint16 port() const { return server.serverPort(); }
    QString url(const QString &credentials = {}) const
    {
        const QString scheme = kind == Socks5 ? "socks5" : "http";
        return scheme + "://" + (credentials.isEmpty() ? "" : credentials + "@") + "127.0.0.1:"
               + QString::number(port());
    }

    QStringList targets; // "host:port" as each client asked
    int logins = 0;      // logins accepted
    QList<QByteArray> requests; // HTTP: the head of each request
    // HTTP: when set, every request is answered with this status line (say
    // "403 Forbidden") and goes no further.
    QByteArray answer;
    // Client connections still open.
    int openClients() const { return int(server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size()); }

private:
    // One client's state; it goes with the client's socket.
    struct Client : QObject {
        using QObject::QObject;
        QByteArray in;
        int stage = 0; // SOCKS5: 0 greeting, 1 login, 2 request, 3 relaying; HTTP: 0 request, 3 relaying
        // QPointer reads null once the upstream socket is deleted.
        QPointer<QTcpSocket> up;
    };

    void accept(QTcpSocket *s)
    {
        // Parenting to the server is what openClients() counts and what the destructor finds; the
        // Client dies with its socket.
        s->setParent(&server);
        auto *c = new Client(s);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, c] {
            c->in += s->readAll();
            // Once relaying, whatever arrives goes upstream, or is dropped if the upstream socket
            // is gone.
            if (c->stage == 3) {
                if (c->up)
                    c->up->write(c->in);
                c->in.clear();
                return;
            }
            kind == Socks5 ? socks(s, c) : http(s, c);
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, [s, c] {
            if (c->up)
                c->up->disconnectFromHost();
            // deleteLater, because the socket is still inside its own signal.
            s->deleteLater();
        });
    }

    void socks(QTcpSocket *s, Client *c)
    {
        // A reference, so after each remove it sees the bytes that are left; the stages fall
        // through, which lets a greeting, a login and a request in one read all be handled in one
        // call.
        const QByteArray &in = c->in;
        if (c->stage == 0) {
            // The greeting is VER, NMETHODS, METHODS: 05 01 02 needs 3 bytes.
            if (in.size() < 2 || in.size() < 2 + uint8_t(in[1]))
                return;
            const QByteArray methods = in.mid(2, uint8_t(in[1]));
            // 0x00 means no login and 0x02 means user and password; 0xFF below means no acceptable
            // method.
            const char wanted = user.isEmpty() ? 0x00 : 0x02;
            c->in.remove(0, 2 + methods.size());
            if (!methods.contains(wanted)) {
                s->write("\x05\xFF", 2);
                s->disconnectFromHost();
                return;
            }
            s->write(QByteArray("\x05", 1) + wanted);
            c->stage = user.isEmpty() ? 2 : 1;
        }
        if (c->stage == 1) {
            if (in.size() < 2)
                return;
            const int ulen = uint8_t(in[1]);
            // The login is VER, ULEN, UNAME, PLEN, PASSWD. For user "ab" and password "xyz", PLEN
            // sits at index 4 and the whole message is 3+2+3 = 8 bytes.
            if (in.size() < 3 + ulen || in.size() < 3 + ulen + uint8_t(in[2 + ulen]))
                return;
            const int plen = uint8_t(in[2 + ulen]);
            const bool ok = in.mid(2, ulen) == user && in.mid(3 + ulen, plen) == password;
            c->in.remove(0, 3 + ulen + plen);
            // Status 0 means success and 1 means failure.
            s->write(ok ? QByteArray("\x01\x00", 2) : QByteArray("\x01\x01", 2));
            if (!ok) {
                s->disconnectFromHost();
                return;
            }
            ++logins;
            c->stage = 2;
        }
        if (c->stage == 2) {
            // The request is VER, CMD, RSV, ATYP, then the address and a two-byte big-endian port.
            if (in.size() < 5)
                return;
            QString host;
            int at = 4;
            switch (in[3]) {
            case 1:
                // IPv4: 4 header bytes, 4 address bytes and 2 port bytes make 10.
                if (in.size() < 10)
                    return;
                host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString();
                at = 8;
                break;
            case 3:
                // A domain name takes 5 + length + 2 bytes: "localhost" gives 16, with the port at
                // offset 14.
                if (in.size() < 7 + uint8_t(in[4]))
                    return;
                host = QString::fromLatin1(in.mid(5, uint8_t(in[4])));
                at = 5 + uint8_t(in[4]);
                break;
            default:
                // Any other address type, such as IPv6, gets status 0x08, address type not
                // supported.
                s->write("\x05\x08\x00\x01\0\0\0\0\0\0", 10);
                s->disconnectFromHost();
                return;
            }
            const quint16 port = qFromBigEndian<quint16>(in.constData() + at);
            c->in.remove(0, at + 2);
            open(s, c, host, port, [s](bool ok) {
                // Status 0 means success and 5 means connection refused, each with a zero IPv4
                // bound address.
                s->write(ok ? QByteArray("\x05\x00\x00\x01\0\0\0\0\0\0", 10)
                            : QByteArray("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
                if (!ok)
                    s->disconnectFromHost();
            });
        }
    }

    void http(QTcpSocket *s, Client *c)
    {
        const qsizetype end = c->in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = c->in.left(end);
        c->in.remove(0, end + 4);
        requests << head;
        // With answer set, the socket stays open, and each later request on it gets the same
        // status.
        if (!answer.isEmpty()) {
            s->write("HTTP/1.1 " + answer + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        if (request.value(0) != "CONNECT") {
            s->write("HTTP/1.1 405 Method Not Allowed\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        if (!user.isEmpty()) {
            const QByteArray expected = "Basic " + (user + ":" + password).toBase64();
            bool ok = false;
            // The header name matches case-insensitively, and the last matching header decides.
            for (const QByteArray &l : lines)
                if (l.trimmed().toLower().startsWith("proxy-authorization:"))
                    ok = l.mid(l.indexOf(':') + 1).trimmed() == expected;
            if (!ok) {
                // The connection stays open, so the client may repeat the request with credentials
                // on the same socket.
                s->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                         "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            ++logins;
        }
        const QByteArray target = request.value(1);
        // The port follows the last colon: "localhost:2323" gives host "localhost" and port 2323.
        const qsizetype colon = target.lastIndexOf(':');
        open(s, c, QString::fromLatin1(target.left(colon)), target.mid(colon + 1).toUShort(),
             [s](bool ok) {
                 s->write(ok ? "HTTP/1.1 200 Connection established\r\n\r\n"
                             : "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
                 if (!ok)
                     s->disconnectFromHost();
             });
    }

    template <typename Reply>
    void open(QTcpSocket *s, Client *c, const QString &host, quint16 port, Reply reply)
    {
        // Recorded before the check, so refused targets are listed too.
        targets << host + ":" + QString::number(port);
        if (host != "localhost" && host != "127.0.0.1") {
            reply(false);
            return;
        }
        // A child of the client socket, so it dies with it. It always connects to LocalHost,
        // whichever loopback name was asked for.
        auto *up = new QTcpSocket(s);
        c->up = up;
        QObject::connect(up, &QTcpSocket::connected, s, [s, c, reply] {
            // The success answer goes out before any relayed bytes, and bytes the client sent
            // early, still in c->in, follow it upstream.
            reply(true);
            c->stage = 3;
            if (!c->in.isEmpty() && c->up)
                c->up->write(c->in);
            c->in.clear();
        });
        QObject::connect(up, &QTcpSocket::readyRead, s, [s, up] { s->write(up->readAll()); });
        // An error before relaying is answered as a failed connect; an error after it closes the
        // client.
        QObject::connect(up, &QTcpSocket::errorOccurred, s, [s, c, reply] {
            if (c->stage != 3)
                reply(false);
            else
                s->disconnectFromHost();
        });
        // The upstream closing closes the client, and the client closing closes the upstream in
        // accept().
        QObject::connect(up, &QTcpSocket::disconnected, s, [s] { s->disconnectFromHost(); });
        up->connectToHost(QHostAddress::LocalHost, port);
    }

    Kind kind;
    // An empty user means no login is asked for.
    QByteArray user, password;
    QTcpServer server;
};

} // namespace trevant::test
