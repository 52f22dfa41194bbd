#pragma once
// A scripted telnet host for connection tests: a QTcpServer on 127.0.0.1 at
// a port the kernel picks. It sends exact bytes and records every byte the
// client sends back. Also: waiting on the event loop with a deadline, and a
// recorder of everything a TTnCnx reports.

#include "eventwait.h"
#include "telnet/tncnx.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace trevant::test {

// Lets the event loop run for a while (to show that nothing happens).
inline void settle(int ms = 50)
{
    waitUntil([] { return false; }, ms);
}

class TestHost
{
public:
    TestHost()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++accepted;
                peer = s;
                // Each send() leaves at once, not held back for an ACK.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s == peer)
                        received += s->readAll();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    if (s == peer)
                        peerClosed = true;
                });
            }
        });
    }

    ~TestHost()
    {
        // The accepted sockets close as the server goes; they report to no one.
        for (QTcpSocket *s : server.findChildren<QTcpSocket *>())
            s->disconnect();
    }
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    QString port() const { return QString::number(server.serverPort()); }

    bool waitForClient() { return waitUntil([this] { return peer != nullptr; }); }

    void send(const QByteArray &bytes)
    {
        ASSERT_TRUE(peer);
        peer->write(bytes);
        peer->flush();
    }

    // Waits until the client has sent at least n bytes in all.
    bool waitForReceived(qsizetype n, int timeoutMs = 5000)
    {
        return waitUntil([&] { return received.size() >= n; }, timeoutMs);
    }

    void closePeer()
    {
        if (peer)
            peer->disconnectFromHost();
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray received;
    bool peerClosed = false;
    int accepted = 0;
};

// Everything a connection reports, in order.
struct Recorder {
    QStringList events;             // "connected:E", "closed:E", "display", "eor", "termtype", ...
    QStringList timeline;           // the same with a "data" entry for every block
    QByteArray data;                // all data bytes, joined
    QList<QByteArray> blocks;       // one entry per OnDataAvailable call
    QList<QByteArray> displays;
    bool zeroAfterEveryBlock = true;

    void attach(TTnCnx &cnx)
    {
        cnx.OnSessionConnected = [this](TTnCnx *, uint16_t e) {
            add(QStringLiteral("connected:%1").arg(e));
        };
        cnx.OnSessionClosed = [this](TTnCnx *, uint16_t e) {
            add(QStringLiteral("closed:%1").arg(e));
        };
        cnx.OnDataAvailable = [this](TTnCnx *, const char *buffer, int len) {
            if (buffer[len] != 0)
                zeroAfterEveryBlock = false;
            blocks << QByteArray(buffer, len);
            data.append(buffer, len);
            timeline << QStringLiteral("data");
        };
        cnx.OnDisplay = [this](TTnCnx *, const QByteArray &s) {
            displays << s;
            add(QStringLiteral("display"));
        };
        cnx.OnEndOfRecord = [this](TTnCnx *) { add(QStringLiteral("eor")); };
        cnx.OnSendLoc = [this](TTnCnx *) { add(QStringLiteral("sendloc")); };
        cnx.OnTermType = [this](TTnCnx *) { add(QStringLiteral("termtype")); };
        cnx.OnLocalEcho = [this](TTnCnx *) { add(QStringLiteral("localecho")); };
    }

    void add(const QString &event)
    {
        events << event;
        timeline << event;
    }
    bool has(const QString &event) const { return events.contains(event); }
    void clear()
    {
        events.clear();
        timeline.clear();
        data.clear();
        blocks.clear();
        displays.clear();
    }
};

} // namespace trevant::test
