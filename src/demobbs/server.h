#pragma once
// The demonstration BBS server: listens for telnet clients, keeps one
// Session per connection and the content store they share, and carries
// messages and mail notices between sessions.

#include "demobbs/content.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;

namespace trevant::demobbs {

class Session;

// An account's last visit, kept while the server runs.
struct Visit {
    int count = 0; // visits before this one
    QByteArray from;
    QDateTime when;
};

struct ServerConfig {
    QString contentDir;
    int maxConnections = 32;
    int idleTimeoutSecs = 30 * 60;
    int loginTimeoutSecs = 2 * 60;   // a connection that has not logged in by then is closed
    int greetingDelayMs = 3000;      // "请站长来信": delay before the message and mail
    qsizetype maxPostBytes = 64 * 1024;
    int maxPostLines = 2000;
    qint64 maxUploadBytes = 64LL * 1024 * 1024;
    int transferTimeoutSecs = 120;   // a transfer with no traffic this long is ended
    int quietAfterTransferMs = 400;  // input dropped until this much silence after a transfer
    QString sz;                      // sz and rz programs; empty = not available
    QString rz;

    // sz and rz looked up on PATH.
    static ServerConfig withDefaults(const QString &contentDir);
};

class DemoServer : public QObject
{
    Q_OBJECT
public:
    explicit DemoServer(const ServerConfig &config, QObject *parent = nullptr);
    ~DemoServer() override;

    // Opens the content folder and starts listening. Port 0 picks a free port.
    bool start(const QHostAddress &address, quint16 port, QString *error)
    {
        return openContent(error) && listen(address, port, error);
    }
    bool openContent(QString *error) { return store.open(error); }
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    QHostAddress address() const;

    const ServerConfig &config() const { return serverConfig; }
    ContentStore &content() { return store; }

    int connectionCount() const { return int(sessions.size()); }
    int onlineCount() const;

    // Sends a message to every other logged-in session; returns how many got it.
    int broadcast(Session *from, const QByteArray &text);
    // Sends a message to one session; false when it is gone.
    bool sendMessage(Session *from, int toSession, const QByteArray &text);
    // Tells every session of `user` that mail has arrived.
    void mailDelivered(const QByteArray &user);
    // The station greets a session: a mail, then a message.
    void greet(Session *to);
    // Notes a visit of the account; returns the one before.
    Visit recordVisit(const QByteArray &user, const QByteArray &from);

private:
    void onNewConnection();

    ServerConfig serverConfig;
    ContentStore store;
    QTcpServer *listener;
    QList<Session *> sessions;
    QHash<QByteArray, Visit> visits;
    int nextNumber = 1;
};

} // namespace trevant::demobbs
