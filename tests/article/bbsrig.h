#pragma once
// The download path of the program without its widgets: a telnet
// connection to a scripted BBS on loopback, the screen it draws on, the
// screen watcher, the article view and the whole-article download, wired
// as the main window wires them. The BBS answers the keys it receives from
// a script. Shared by the download tests and the download benchmark.

#include "eventwait.h"
#include "article/articleview.h"
#include "article/download.h"
#include "text/puretext.h"
#include "session/screenwatcher.h"
#include "session/sessionstate.h"
#include "windowstub.h"
#include "telnet/tncnx.h"
#include "terminal/termscreen.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace trevant::test {

// A BBS on 127.0.0.1 at a port the kernel picks. OnConnect runs when the
// client arrives, OnKeys for every read of the client's bytes.
class ScriptedBbs
{
public:
    ScriptedBbs()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                peer = s;
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray keys = s->readAll();
                    received += keys;
                    if (OnKeys)
                        OnKeys(keys);
                });
                if (OnConnect)
                    OnConnect();
            }
        });
    }
    ~ScriptedBbs()
    {
        for (QTcpSocket *s : server.findChildren<QTcpSocket *>())
            s->disconnect();
    }

    QString port() const { return QString::number(server.serverPort()); }
    void send(const QByteArray &bytes)
    {
        if (peer) {
            peer->write(bytes);
            peer->flush();
        }
    }
    void close()
    {
        if (peer)
            peer->disconnectFromHost();
    }

    std::function<void()> OnConnect;
    std::function<void(const QByteArray &)> OnKeys;
    QByteArray received;

private:
    QTcpServer server;
    QPointer<QTcpSocket> peer;
};

struct DownloadRig {
    TSessionState state;
    WindowStub window;
    TPureTextBuffer memo;
    TArticleView view{state, memo, window};
    TScreenWatcher watcher{state, window, memo, view};
    TTnCnx cnx;
    TTermScreen screen;
    TArticleDownload download{state, window, memo, view, keys()};
    QList<QByteArray> loadedPages; // every page handed to the browser
    QString doneStatus;            // what the last page leaves in the status bar
    int blocks = 0;

    DownloadRig()
    {
        state.AppPath = QStringLiteral("/trevant/");
        screen.SetHostRows(cnx.WindowSize.y());
        view.LoadPage = [this](const QByteArray &html, const QString &done) {
            loadedPages << html;
            doneStatus = done;
        };
        cnx.OnDataAvailable = [this](TTnCnx *, const char *buffer, int len) {
            ++blocks;
            screen.WriteBuffer(buffer, len);
            watcher.TerminalAfterDataAvailable(buffer, len, screen);
            download.DataArrived();
        };
        cnx.OnSessionClosed = [this](TTnCnx *, uint16_t) {
            download.Abort(QStringLiteral("连线已断开"));
        };
    }

    TArticleDownload::TKeys keys()
    {
        TArticleDownload::TKeys k;
        k.IsConnected = [this] { return cnx.IsConnected(); };
        k.OpenArticle = [this] { cnx.SendStr("\x1b[C"); };
        k.NextPage = [this] { cnx.SendStr(" "); };
        k.FirstPage = [this] { cnx.SendStr(watcher.Keywords.FirstPageKey); };
        k.LeaveArticle = [this] { cnx.SendStr("\x1b[D"); };
        return k;
    }

    bool connect(const ScriptedBbs &bbs)
    {
        cnx.Host = QStringLiteral("127.0.0.1");
        cnx.Port = bbs.port();
        cnx.Connect();
        return waitUntil([this] { return cnx.IsConnected(); });
    }
};

} // namespace trevant::test

namespace trevant::test {

// An article of numbered lines ("第 001 行") as a BBS reader pages it on a
// 24-row screen: each page redraws the screen with 23 rows of text and
// ends with the reader's status line on row 24; every page after the first
// starts with the last line of the one before. `padding` colour sequences
// per line make the pages longer on the wire without changing the screen.
struct NumberedArticle {
    int lines = 100;
    int padding = 0;

    static constexpr int HeaderRows = 4;
    static constexpr int Rows = 23;

    QByteArray line(int n) const
    {
        QByteArray l = "\x1b[3" + QByteArray::number(1 + n % 7) + "m\xB5\xDA "
                       + QByteArray::number(n).rightJustified(3, '0') + " \xD0\xD0\x1b[m";
        for (int i = 0; i < padding; ++i)
            l += "\x1b[0m";
        return l + " text of the line";
    }
    // Rows of text, each line once, pages overlapping by one line.
    int pageCount() const
    {
        const int first = Rows - HeaderRows;
        return lines <= first ? 1 : 1 + (lines - first + Rows - 2) / (Rows - 1);
    }
    // Page k (from 1); `follows` when the reader turned to it from the
    // page before, so that it starts by erasing the status line.
    QByteArray page(int k, bool follows = true) const
    {
        QList<QByteArray> rows;
        int from, to; // article lines shown, 1-based inclusive
        if (k == 1) {
            rows << "\xB7\xA2\xD0\xC5\xC8\xCB: SYSOP, \xD0\xC5\xC7\xF8: Test" // 发信人:, 信区:
                 << "title" << "site" << "";
            from = 1;
            to = std::min(lines, Rows - HeaderRows);
        } else {
            from = Rows - HeaderRows + (k - 2) * (Rows - 1); // repeats the last line
            to = std::min(lines, from + Rows - 1);
        }
        for (int n = from; n <= to; ++n)
            rows << line(n);
        QByteArray out = k > 1 && follows ? QByteArray("\r\x1b[K\x1b[H\x1b[J") : QByteArray("\x1b[H\x1b[J");
        out += rows.join("\n\r");
        while (rows.size() < Rows) {
            out += "\n\r";
            rows << "";
        }
        if (k < pageCount())
            out += "\n\r\x1b[0;1;44;32m\xCF\xC2\xC3\xE6\xBB\xB9\xD3\xD0\xE0\xB8(50%)\x1b[m"; // 下面还有喔
        else
            out += "\n\r\x1b[0;1;44;31m[\xD4\xC4\xB6\xC1\xCE\xC4\xD5\xC2] R Q\x1b[m"; // [阅读文章]
        return out;
    }
};

// The article's line numbers in the order a text holds them.
inline QList<int> lineNumbers(const QByteArray &text)
{
    QList<int> numbers;
    qsizetype at = 0;
    while ((at = text.indexOf("\xB5\xDA ", at)) >= 0) { // "第 "
        at += 3;
        bool ok = false;
        const int n = text.mid(at, 3).toInt(&ok);
        if (ok && text.mid(at + 3, 3) == " \xD0\xD0") // " 行"
            numbers << n;
    }
    return numbers;
}

} // namespace trevant::test
