#pragma once
// A small scripted telnet client for the demonstration BBS tests. It
// answers negotiation the way Trevant's connection does (WONT to the
// server's ECHO, DO SGA, WILL NAWS with the size it is given, WILL
// TERMINAL-TYPE "VT100"), draws what it receives on the project's own
// screen model, and records every data byte so that tests can look at the
// exact sequences. Rows are read as the recogniser reads them: byte strings
// of a 25-row screen.

#include "demobbs/server.h"
#include "demobbs/text.h"
#include "terminal/termscreen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace trevant::test {

inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void settle(int ms = 50)
{
    waitUntil([] { return false; }, ms);
}

// GBK of UTF-8 text, for comparing with screen rows.
inline QByteArray gbkOf(const char *utf8)
{
    return demobbs::G(utf8);
}

class BbsClient
{
public:
    BbsClient(quint16 port, int cols = 80, int rows = 24)
        : m_cols(cols)
        , m_rows(rows)
    {
        screen.SetRowCount(std::max(25, rows + 1));
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { onRead(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    bool closed()
    {
        return waitUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void type(const char *utf8) { send(gbkOf(utf8)); }

    // The bytes of a screen row (its cells, trailing spaces removed).
    QByteArray row(int r) const
    {
        QByteArray t(screen.GetLines(r)->text(), MaxCols);
        while (t.endsWith(' '))
            t.chop(1);
        return t;
    }
    bool rowHas(int r, const char *utf8) const { return row(r).contains(gbkOf(utf8)); }
    bool screenHas(const char *utf8) const
    {
        for (int r = 0; r < screen.RowCount(); ++r)
            if (rowHas(r, utf8))
                return true;
        return false;
    }
    // Waits until row r holds the text.
    bool waitRow(int r, const char *utf8, int timeoutMs = 5000)
    {
        return waitUntil([&] { return rowHas(r, utf8); }, timeoutMs);
    }
    bool waitScreen(const char *utf8, int timeoutMs = 5000)
    {
        return waitUntil([&] { return screenHas(utf8); }, timeoutMs);
    }
    // The server's bottom row for the size this client reported.
    int bottom() const { return m_rows - 1; }

    // Logs in as guest and waits for the main menu.
    bool login()
    {
        if (!waitScreen("请输入帐号"))
            return false;
        send("guest\r\n");
        return waitRow(0, "主选单");
    }

    QTcpSocket socket;
    TTermScreen screen;
    QByteArray wire; // everything received
    QByteArray data; // the same without telnet commands
    // When set, data bytes go here instead of to the screen.
    std::function<void(const QByteArray &)> divert;

private:
    void onRead()
    {
        const QByteArray chunk = socket.readAll();
        wire += chunk;
        QByteArray out;
        for (char c : chunk) {
            const auto b = static_cast<unsigned char>(c);
            switch (m_state) {
            case Data:
                if (b == 255)
                    m_state = Iac;
                else
                    out += c;
                break;
            case Iac:
                if (b == 255) {
                    out += c;
                    m_state = Data;
                } else if (b >= 251) {
                    m_verb = b;
                    m_state = Verb;
                } else if (b == 250) {
                    m_sub.clear();
                    m_state = Sub;
                } else {
                    m_state = Data;
                }
                break;
            case Verb:
                answer(m_verb, b);
                m_state = Data;
                break;
            case Sub:
                if (b == 240) {
                    if (m_sub.endsWith(char(255)))
                        m_sub.chop(1);
                    if (m_sub == QByteArray("\x18\x01", 2))
                        socket.write(QByteArray("\xff\xfa\x18\x00VT100\xff\xf0", 11));
                    m_state = Data;
                } else {
                    m_sub += c;
                }
                break;
            }
        }
        data += out;
        if (divert)
            divert(out);
        else
            screen.WriteStr(out);
    }

    void answer(unsigned char verb, unsigned char option)
    {
        QByteArray reply;
        const auto cmd = [&reply](unsigned char v, unsigned char o) {
            reply.append(char(255)).append(char(v)).append(char(o));
        };
        if (option == 1) {
            cmd(252, 1); // as the client does with local echo off: WONT ECHO, whatever came
        } else if (option == 3 && verb == 251) {
            cmd(253, 3);
        } else if (option == 31 && verb == 253) {
            cmd(251, 31);
            reply.append("\xff\xfa\x1f", 3);
            reply.append(char(m_cols >> 8)).append(char(m_cols & 0xff));
            reply.append(char(m_rows >> 8)).append(char(m_rows & 0xff));
            reply.append("\xff\xf0", 2);
        } else if (option == 24 && verb == 253) {
            cmd(251, 24);
        } else if (verb == 251) {
            cmd(254, option);
        } else if (verb == 253) {
            cmd(252, option);
        }
        socket.write(reply);
    }

    enum { Data, Iac, Verb, Sub } m_state = Data;
    unsigned char m_verb = 0;
    QByteArray m_sub;
    int m_cols;
    int m_rows;
};

// A server on a free loopback port with its own content folder.
struct TestServer {
    explicit TestServer(const QString &dir = {}, std::function<void(demobbs::ServerConfig &)> tune = {})
    {
        if (dir.isEmpty())
            folder = std::make_unique<QTemporaryDir>();
        config = demobbs::ServerConfig::withDefaults(dir.isEmpty() ? folder->path() : dir);
        config.greetingDelayMs = 0;
        config.quietAfterTransferMs = 100;
        if (tune)
            tune(config);
        server = std::make_unique<demobbs::DemoServer>(config);
        QString error;
        started = server->start(QHostAddress::LocalHost, 0, &error);
        EXPECT_TRUE(started) << error.toStdString();
    }
    quint16 port() const { return server->port(); }
    QString contentDir() const { return config.contentDir; }

    std::unique_ptr<QTemporaryDir> folder;
    demobbs::ServerConfig config;
    std::unique_ptr<demobbs::DemoServer> server;
    bool started = false;
};

} // namespace trevant::test
