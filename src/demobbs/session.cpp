// One client of the demonstration BBS: its life cycle, reading its input
// and dispatching keys to the screen families, and the output all screens
// share (title bar, footer, bottom row). Each family of screens keeps its
// keys, moves and drawing in a file of its own: sessionmenus.cpp (login,
// menus and lists), sessionreader.cpp, sessionwriting.cpp (posts and
// mail), sessionmessages.cpp (prompts and messages), sessiontransfer.cpp.

#include "demobbs/session.h"

#include "demobbs/ptytransfer.h"
#include "demobbs/server.h"
#include "demobbs/text.h"

#include <QDateTime>
#include <QDir>
#include <QTcpSocket>

#include <algorithm>

namespace trevant::demobbs {

// ---------------------------------------------------------------- line input

QByteArray Session::LineInput::apply(const KeyEvent &key, bool &done)
{
    done = false;
    if (key.key == Key::Enter) {
        pendingLead = -1;
        done = true;
        return {};
    }
    if (key.key == Key::Backspace) {
        pendingLead = -1;
        if (text.isEmpty())
            return {};
        qsizetype i = 0, last = 0;
        while (i < text.size()) {
            last = i;
            i += unitLength(text, i);
        }
        const int w = int(text.size() - last);
        text.truncate(last);
        return QByteArray(w, '\b') + QByteArray(w, ' ') + QByteArray(w, '\b');
    }
    if (!key.isText()) {
        pendingLead = -1;
        return {};
    }
    if (pendingLead >= 0) {
        QByteArray pair;
        pair.append(char(pendingLead)).append(char(key.ch));
        pendingLead = -1;
        if (key.ch < 0x40 || key.ch == 0xff || text.size() + 2 > max)
            return {};
        text += pair;
        return pair;
    }
    if (key.ch >= 0x81 && key.ch <= 0xfe) {
        pendingLead = key.ch;
        return {};
    }
    if (key.ch >= 0x80 || text.size() + 1 > max)
        return {};
    text += char(key.ch);
    return QByteArray(1, char(key.ch));
}

// ---------------------------------------------------------------- life cycle

Session::Session(QTcpSocket *socket, DemoServer *server, int number)
    : m_socket(socket)
    , m_server(server)
    , m_number(number)
{
    socket->setParent(this);
    socket->setReadBufferSize(MaxReadBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Session::finishClose);
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            finishClose();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_transfer && m_socket->bytesToWrite() < ResumeTransferOutput)
            m_transfer->setReading(true);
    });

    m_idle.setSingleShot(true);
    m_idle.setInterval(std::max(1, server->config().idleTimeoutSecs) * 1000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_screen != Screen::Transfer)
            close(G("您闲置太久了，系统自动断线。再见！") + Eol);
    });
    m_idle.start();
    // A connection that never logs in would hold a place forever.
    QTimer::singleShot(std::max(1, server->config().loginTimeoutSecs) * 1000, this, [this] {
        if (m_user.isEmpty())
            close(G("登录超时，再见！") + Eol);
    });

    // The first screen waits a moment for the window size, so that it is
    // drawn once, for the right height.
    m_firstDraw.setSingleShot(true);
    m_firstDraw.setInterval(250);
    connect(&m_firstDraw, &QTimer::timeout, this, [this] {
        invalidate();
        flush();
    });
    m_firstDraw.start();

    m_greeting.setSingleShot(true);
    connect(&m_greeting, &QTimer::timeout, this, [this] {
        if (m_server)
            m_server->greet(this);
    });

    m_transferWatch.setInterval(250);
    connect(&m_transferWatch, &QTimer::timeout, this, &Session::transferQuietCheck);

    m_input.max = UserIdLength;
    socket->write(m_telnet.greeting());
}

Session::~Session()
{
    m_transfer.reset();
    if (!m_uploadDir.isEmpty())
        QDir(m_uploadDir).removeRecursively();
}

QByteArray Session::displayName() const
{
    return m_user + '#' + QByteArray::number(m_number);
}

QByteArray Session::peerAddress() const
{
    QHostAddress a = m_socket->peerAddress();
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return (ok ? v4 : a).toString().toLatin1();
}

void Session::close(const QByteArray &farewell)
{
    if (m_screen == Screen::Closing)
        return;
    m_transfer.reset();
    m_redraw = false;
    m_out.clear();
    m_messageShown = false;
    m_screen = Screen::Closing;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(TelnetCodec::escape("\x1b[m" + Cls + farewell));
        m_socket->disconnectFromHost(); // after the farewell has gone out
    } else {
        finishClose();
    }
}

void Session::finishClose()
{
    m_screen = Screen::Closing;
    m_transfer.reset();
    m_idle.stop();
    m_greeting.stop();
    m_transferWatch.stop();
    if (!m_closedSignalled) {
        m_closedSignalled = true;
        emit closed(this);
    }
}

// ---------------------------------------------------------------- input

void Session::onReadyRead()
{
    while (m_socket->bytesAvailable() > 0 && m_screen != Screen::Closing) {
        const QByteArray raw = m_socket->read(64 * 1024);
        QByteArray replies;
        const QByteArray data = m_telnet.receive(raw, replies);
        if (!replies.isEmpty())
            m_socket->write(replies);
        if (m_telnet.takeSizeChanged())
            invalidate();
        m_idle.start();

        if (m_screen == Screen::Transfer) {
            if (m_transfer && !data.isEmpty()) {
                m_transfer->write(data);
                m_transferActivity.restart();
                // The program is behind: the rest waits in the socket, and
                // TCP holds the client back, until it has caught up.
                if (m_transfer->pendingInput() > MaxTransferBacklog)
                    return;
            }
            continue;
        }
        if (m_screen == Screen::TransferDone) {
            // What the client's transfer program still sends is dropped:
            // everything until it falls silent, then anything that carries
            // ZModem's escape byte or its closing "OO".
            if (!m_quietDone) {
                if (!data.isEmpty())
                    m_quietSince.restart();
                continue;
            }
            if (data.contains('\x18') || data.startsWith("OO"))
                continue;
        }
        if (m_firstDraw.isActive() && (m_telnet.sizeReported() || !data.isEmpty())) {
            m_firstDraw.stop();
            invalidate();
        }
        for (const KeyEvent &key : m_keys.feed(data)) {
            handleKey(key);
            if (m_screen == Screen::Closing || m_screen == Screen::Transfer)
                break;
        }
        flush();
    }
}

void Session::handleKey(const KeyEvent &key)
{
    if (m_messageShown) {
        keyMessage(key);
        return;
    }
    if (m_prompt != Prompt::None) {
        keyPrompt(key);
        return;
    }
    if (!m_status.isEmpty()) {
        m_status.clear();
        if (hasTitleBar())
            send("\x1b""7" + moveTo(height() - 1) + footer() + "\x1b""8");
    }
    if (key.isChar(ctrl('L')) && m_screen != Screen::Login) {
        invalidate();
        return;
    }
    switch (m_screen) {
    case Screen::Login: keyLogin(key); break;
    case Screen::MainMenu:
    case Screen::Categories:
    case Screen::MailMenu: keyMenu(key); break;
    case Screen::Boards:
    case Screen::Articles:
    case Screen::MailList:
    case Screen::Files: keyList(key); break;
    case Screen::Reader: keyReader(key); break;
    case Screen::PostTitle: keyPostTitle(key); break;
    case Screen::PostReady: keyPostReady(key); break;
    case Screen::Editor: keyEditor(key); break;
    case Screen::EditorHelp:
        enter(Screen::Editor);
        break;
    case Screen::PostMode: keyPostMode(key); break;
    case Screen::MailAsk: keyMailAsk(key); break;
    case Screen::MailTo: keyMailTo(key); break;
    case Screen::SysInfo: openMainMenu('C'); break;
    case Screen::TransferDone:
        if (m_lastTransferWasUpload)
            openMainMenu('U');
        else
            openFiles(m_cursor);
        break;
    case Screen::Transfer:
    case Screen::Closing: break;
    }
}

// ---------------------------------------------------------------- screens

bool Session::hasTitleBar() const
{
    switch (m_screen) {
    case Screen::MainMenu:
    case Screen::Categories:
    case Screen::MailMenu:
    case Screen::Boards:
    case Screen::Articles:
    case Screen::MailList:
    case Screen::Files: return true;
    default: return false;
    }
}

bool Session::hasNewMail() const
{
    return !m_user.isEmpty() && m_server && m_server->content().hasUnreadMail(m_user);
}

void Session::enter(Screen screen)
{
    m_screen = screen;
    m_status.clear();
    m_prompt = Prompt::None;
    invalidate();
}

// ---------------------------------------------------------------- output

void Session::flush()
{
    if (m_screen == Screen::Closing || m_screen == Screen::Transfer)
        return;
    if (m_screen == Screen::TransferDone && !m_quietDone)
        return;
    if (m_redraw) {
        m_redraw = false;
        m_titleDirty = false;
        m_out.clear();
        drawScreen();
    } else {
        updateScreen();
    }
    if (m_out.isEmpty())
        return;
    m_socket->write(TelnetCodec::escape(m_out));
    m_out.clear();
    if (m_socket->bytesToWrite() > MaxPendingOutput) {
        // The client has stopped reading; holding more for it would only
        // cost memory.
        m_socket->abort();
        finishClose();
    }
}

void Session::drawScreen()
{
    m_drawnCursor = m_cursor;
    switch (m_screen) {
    case Screen::Login: send(loginScreen()); break;
    case Screen::MainMenu:
    case Screen::Categories:
    case Screen::MailMenu: send(menuScreen()); break;
    case Screen::Boards:
    case Screen::Articles:
    case Screen::MailList:
    case Screen::Files: send(listScreen()); break;
    case Screen::SysInfo: send(sysInfoScreen()); break;
    case Screen::Reader: send(readerPage()); break;
    case Screen::MailAsk: send(mailAskScreen()); break;
    case Screen::PostTitle: send(postTitleScreen()); break;
    case Screen::PostReady: send(postReadyScreen()); break;
    case Screen::Editor:
        m_editorChange = TextEditor::Change::None;
        send(editorScreen());
        break;
    case Screen::EditorHelp: send(helpScreen()); break;
    case Screen::PostMode: send(postModeScreen()); break;
    case Screen::MailTo: send(mailToScreen()); break;
    case Screen::TransferDone: send(transferReportScreen()); break;
    case Screen::Transfer:
    case Screen::Closing: break;
    }
    if (m_prompt != Prompt::None)
        send(bottomLine(m_question + m_input.text));
    else if (!m_status.isEmpty())
        send("\x1b""7" + bottomLine(m_status) + "\x1b""8");
    if (m_messageShown)
        send(messageLine());
}

void Session::updateScreen()
{
    if (m_titleDirty) {
        m_titleDirty = false;
        if (hasTitleBar() && !m_messageShown && m_screen != Screen::MailTo)
            send("\x1b""7" + moveTo(0) + titleBar({}, {}) + "\x1b""8");
    }
    if (m_prompt != Prompt::None || m_messageShown)
        return;
    switch (m_screen) {
    case Screen::MainMenu:
    case Screen::Categories:
    case Screen::MailMenu: updateMenuCursor(); break;
    case Screen::Boards:
    case Screen::Articles:
    case Screen::MailList:
    case Screen::Files: updateListCursor(); break;
    case Screen::Editor: updateEditor(); break;
    default: break;
    }
}

void Session::showStatus(const QByteArray &text)
{
    m_status = text;
    send("\x1b""7" + bottomLine(text) + "\x1b""8");
}

QByteArray Session::bottomLine(const QByteArray &text) const
{
    return moveTo(height() - 1) + "\x1b[m\x1b[K" + fitWidth(text, width() - 1);
}

QByteArray Session::titleBar(const QByteArray &leftText, const QByteArray &rightText) const
{
    QByteArray left = leftText, right = rightText;
    switch (m_screen) {
    case Screen::MainMenu: left = G("★ 主选单 ★"); break;
    case Screen::Categories: left = G("分类讨论区选单"); break;
    case Screen::MailMenu: left = G("处理信笺选单"); break;
    case Screen::Boards: {
        QByteArray name = G("全部");
        for (const Category &c : m_server->content().categories())
            if (c.key == m_category)
                name = c.name;
        left = G("[讨论区列表] [") + name + ']';
        break;
    }
    case Screen::Articles: {
        const Board *b = m_server->content().board(m_board);
        left = G("版主: ") + (b ? b->manager : QByteArray("SYSOP"));
        break;
    }
    case Screen::MailList: left = G("信件列表"); break;
    case Screen::Files: left = G("文件下载区"); break;
    case Screen::SysInfo: left = G("系统资讯"); break;
    default: break;
    }
    if (right.isEmpty())
        right = m_screen == Screen::MailList ? G("信箱 [") + m_user + ']'
                                             : G("讨论区 [") + m_board + ']';
    const bool notice = hasNewMail();
    const bool lists = m_screen == Screen::Boards || m_screen == Screen::Articles
        || m_screen == Screen::MailList || m_screen == Screen::Files;
    QByteArray middle = notice ? (lists ? G("[您有信件，按 M 看新信]") : G("[您有信件]"))
                               : ContentStore::stationName();
    const int total = width() - 1;
    int space = total - displayWidth(left) - displayWidth(middle) - displayWidth(right);
    if (space < 2) {
        middle.clear();
        space = std::max(1, total - displayWidth(left) - displayWidth(right));
    }
    const int before = space / 2;
    QByteArray bar = "\x1b[1;44;33m" + left + QByteArray(before, ' ');
    if (notice && !middle.isEmpty())
        bar += "\x1b[5;36m" + middle + "\x1b[m\x1b[1;44m";
    else
        bar += "\x1b[37m" + middle;
    bar += QByteArray(space - before, ' ') + "\x1b[33m" + right + "\x1b[m";
    return bar;
}

QByteArray Session::footer() const
{
    const int online = m_server ? m_server->onlineCount() : 0;
    const QByteArray text = "\x1b[1;44;33m[\x1b[36m"
        + ContentStore::stationLine(QDateTime::currentDateTime()) + "\x1b[33m][\x1b[36m"
        + G("在线 ") + justified(online, 3) + G(" 人") + "\x1b[33m]" + G("帐号[") + "\x1b[36m"
        + m_user + "\x1b[33m]";
    return "\x1b[m" + padTo(text, width() - 1) + "\x1b[m";
}

} // namespace trevant::demobbs
