/*
 * Accepts telnet connections and gives each one a Session, numbered in order, until the connection
 * limit is reached. The server keeps the list of live sessions and serves as their go-between:
 * messages to one or all logged-in users, mail notices, the sysop's greeting and a per-user visit
 * record kept in memory. A session leaves the list when it emits closed().
 */
#include "demobbs/server.h"

#include "demobbs/session.h"
#include "demobbs/telnetcodec.h"
#include "demobbs/text.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace trevant::demobbs {

ServerConfig ServerConfig::withDefaults(const QString &contentDir)
{
    ServerConfig c;
    c.contentDir = contentDir;
    c.sz = QStandardPaths::findExecutable(QStringLiteral("sz"));
    c.rz = QStandardPaths::findExecutable(QStringLiteral("rz"));
    return c;
}

DemoServer::DemoServer(const ServerConfig &config, QObject *parent)
    : QObject(parent)
    , serverConfig(config)
    , store(config.contentDir)
    , listener(new QTcpServer(this))
{
    connect(listener, &QTcpServer::newConnection, this, &DemoServer::onNewConnection);
}

DemoServer::~DemoServer()
{
    // The list is copied and cleared, and each session disconnected from the server before it is
    // deleted, so a closed() emitted during deletion never touches the list.
    const QList<Session *> open = sessions;
    sessions.clear();
    for (Session *s : open) {
        s->disconnect(this);
        delete s;
    }
}

bool DemoServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (!listener->listen(address, port)) {
        *error = listener->errorString();
        return false;
    }
    return true;
}

quint16 DemoServer::port() const
{
    return listener->serverPort();
}

QHostAddress DemoServer::address() const
{
    return listener->serverAddress();
}

int DemoServer::onlineCount() const
{
    int n = 0;
    // Sessions that have not logged in count towards the connection limit but not here.
    for (const Session *s : sessions)
        n += s->loggedIn();
    return n;
}

void DemoServer::onNewConnection()
{
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        // Over the limit the client gets a notice and is disconnected; the socket deletes itself
        // once disconnected.
        if (sessions.size() >= serverConfig.maxConnections) {
            socket->write(TelnetCodec::escape("本站上站人数已满，请稍后再来。"_gbk + "\r\n"));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto *session = new Session(socket, this, nextNumber++);
        session->setParent(this);
        sessions << session;
        // deleteLater rather than delete, since closed() comes from the session's own code.
        connect(session, &Session::closed, this, [this](Session *s) {
            sessions.removeOne(s);
            s->deleteLater();
        });
    }
}

int DemoServer::broadcast(Session *from, const QByteArray &text)
{
    int n = 0;
    for (Session *s : sessions) {
        if (s != from && s->loggedIn()) {
            // The sender is left out; the return value counts the sessions reached.
            s->deliverMessage(from->number(), from->displayName(), text);
            ++n;
        }
    }
    return n;
}

bool DemoServer::sendMessage(Session *from, int toSession, const QByteArray &text)
{
    for (Session *s : sessions) {
        // Only the first logged-in session with that number gets the message.
        if (s->number() == toSession && s->loggedIn()) {
            s->deliverMessage(from->number(), from->displayName(), text);
            return true;
        }
    }
    return false;
}

void DemoServer::mailDelivered(const QByteArray &user)
{
    for (Session *s : sessions)
        if (s->userId() == user)
            s->mailArrived();
}

void DemoServer::greet(Session *to)
{
    QString error;
    const QByteArray body = "您好！\n\n这是站长寄来的演示信件。您在屏幕上方看到的“您有信件”就是它。\n"_gbk
        + "用主选单的“处理信笺”可以阅读、回复和删除信件。\n\n"_gbk + "\x1b[1;33m"
        + "祝您使用愉快！"_gbk + "\x1b[m\n";
    // The notice message is sent even when the mail could not be stored.
    if (store.sendMail(to->userId(), "SYSOP", "Trevant 站长"_gbk, "站长来信"_gbk, body,
                           "127.0.0.1", &error))
        mailDelivered(to->userId());
    to->deliverMessage(0, "SYSOP", "您好！我给您寄了一封信，请到“处理信笺”里看看。"_gbk);
}

Visit DemoServer::recordVisit(const QByteArray &user, const QByteArray &from)
{
    // operator[] inserts a default Visit for a user not seen before, and the copy taken next
    // returns the record as it was before this visit.
    Visit &v = visits[user];
    const Visit before = v;
    ++v.count;
    v.from = from;
    v.when = QDateTime::currentDateTime();
    return before;
}

} // namespace trevant::demobbs
