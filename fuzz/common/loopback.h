#pragma once
// A telnet host on 127.0.0.1 for the fuzz targets that need a real
// connection: it accepts clients at a port the kernel picks, talks to the
// one a test selects (by the client's own port, so that a connection left
// over from an abandoned attempt is never mistaken for the current one),
// writes bytes to it and keeps what it sends back. Waiting (waitUntil)
// runs the event loop until a condition holds; a wait that never ends is a
// finding.

#include "fuzzinput.h"
#include "eventwait.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace trevant::fuzz {

// The tests' wait, with a longer default: a fuzz run loads the machine.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return test::waitUntil(done, timeoutMs);
}

// Deletes the objects whose deleteLater() ran. With no event loop running
// (the targets only process events) they would pile up from input to input,
// and every socket among them would keep its place in each poll.
inline void DeleteLaterObjects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TLoopbackHost
{
public:
    TLoopbackHost()
    {
        FUZZ_CHECK(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                accepted << s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s != peer)
                        return; // kept unread until selected
                    received += s->readAll();
                    if (OnReceived)
                        OnReceived();
                });
            }
        });
    }

    QString Port() const { return QString::number(server.serverPort()); }

    // Makes the accepted connection from clientPort the current one and
    // drops every other; false while it has not been accepted yet.
    bool Select(quint16 clientPort)
    {
        QTcpSocket *chosen = nullptr;
        for (const QPointer<QTcpSocket> &s : accepted)
            if (s && s->peerPort() == clientPort)
                chosen = s;
        if (!chosen)
            return false;
        accepted.removeAll(chosen);
        Drop();
        peer = chosen;
        received = chosen->readAll();
        return true;
    }

    // Forgets every client; their sockets close.
    void Drop()
    {
        accepted << peer;
        for (const QPointer<QTcpSocket> &s : accepted) {
            if (!s)
                continue;
            s->disconnect();
            s->abort();
            s->deleteLater();
        }
        accepted.clear();
        peer = nullptr;
        received.clear();
    }

    void Send(const QByteArray &bytes)
    {
        if (peer && !bytes.isEmpty()) {
            peer->write(bytes);
            peer->flush();
        }
    }

    QTcpServer server;
    QList<QPointer<QTcpSocket>> accepted;
    QPointer<QTcpSocket> peer;
    QByteArray received;
    std::function<void()> OnReceived;
};

} // namespace trevant::fuzz
