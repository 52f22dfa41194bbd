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
#include "eventwait.h"
#include "terminal/gbk.h"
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

inline void settle(int ms = 50)
{
    waitUntil([] { return false; }, ms);
}

// GBK of UTF-8 text, for comparing with screen rows.
inline QByteArray gbkOf(const char *utf8)
{
    return demobbs::toGbk(utf8);
}

// Where bytes that are not GBK text start: a byte above 0x7F that does not
// begin a GBK pair, or a pair GBK does not hold; -1 when all are GBK.
inline qsizetype firstNonGbk(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80)
            continue;
        if (i + 1 >= bytes.size()
            || gbk::decodePair(b, static_cast<unsigned char>(bytes[i + 1])) == QChar(0xFFFD))
            return i;
        ++i;
    }
    return -1;
}

class BbsClient
{
public:
    BbsClient(quint16 port, int width = 80, int height = 24)
        : cols(width)
        , rows(height)
    {
        screen.SetRowCount(std::max(25, rows + 1));
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { onRead(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // Every text the server showed is GBK.
    ~BbsClient()
    {
        const qsizetype bad = firstNonGbk(shown);
        EXPECT_EQ(bad, -1) << "not GBK: \"" << gbk::decode(shown.mid(std::max<qsizetype>(0, bad - 20), 40)).toStdString() << '"';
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
    int bottom() const { return rows - 1; }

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
    QByteArray shown; // the data that reached the screen (not diverted)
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
            switch (state) {
            case Data:
                if (b == 255)
                    state = Iac;
                else
                    out += c;
                break;
            case Iac:
                if (b == 255) {
                    out += c;
                    state = Data;
                } else if (b >= 251) {
                    verb = b;
                    state = Verb;
                } else if (b == 250) {
                    sub.clear();
                    state = Sub;
                } else {
                    state = Data;
                }
                break;
            case Verb:
                answer(verb, b);
                state = Data;
                break;
            case Sub:
                if (b == 240) {
                    if (sub.endsWith(char(255)))
                        sub.chop(1);
                    if (sub == QByteArray("\x18\x01", 2))
                        socket.write(QByteArray("\xff\xfa\x18\x00VT100\xff\xf0", 11));
                    state = Data;
                } else {
                    sub += c;
                }
                break;
            }
        }
        data += out;
        if (divert) {
            divert(out);
        } else {
            shown += out;
            screen.WriteStr(out);
        }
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
            reply.append(char(cols >> 8)).append(char(cols & 0xff));
            reply.append(char(rows >> 8)).append(char(rows & 0xff));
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

    enum { Data, Iac, Verb, Sub } state = Data;
    unsigned char verb = 0;
    QByteArray sub;
    int cols;
    int rows;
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
