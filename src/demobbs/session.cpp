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
    // done starts false on every call, so a caller sees it true only after the Enter key itself;
    // Enter leaves text as typed and echoes nothing.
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
        // Walks the text one unit at a time with unitLength to find where the last unit starts, so
        // a two-byte GBK character is removed whole. For example, "ab" plus a two-byte pair ends
        // with last = 2 and w = 2, and the echo is "\b\b", two spaces, then "\b\b".
        qsizetype i = 0, last = 0;
        while (i < text.size()) {
            last = i;
            i += unitLength(text, i);
        }
        const int w = int(text.size() - last);
        text.truncate(last);
        return QByteArray(w, '\b') + QByteArray(w, ' ') + QByteArray(w, '\b');
    }
    // Keys that are not text, such as arrows, are ignored and also throw away a lead byte that is
    // still waiting for its partner.
    if (!key.isText()) {
        pendingLead = -1;
        return {};
    }
    // This key is the second byte of a GBK pair. The pair is kept only if isGbkPair accepts it and
    // both bytes fit under max; otherwise both bytes are dropped. A secret field echoes "**" so
    // the echo keeps the pair's two columns.
    if (pendingLead >= 0) {
        const auto lead = static_cast<unsigned char>(pendingLead);
        pendingLead = -1;
        if (!isGbkPair(lead, key.ch) || text.size() + 2 > max)
            return {};
        QByteArray pair;
        pair.append(char(lead)).append(char(key.ch));
        text += pair;
        return secret ? "**" : pair;
    }
    // A byte from 0x81 to 0xfe opens a two-byte character. It is held in pendingLead and nothing
    // is echoed until the trail byte arrives.
    if (key.ch >= 0x81 && key.ch <= 0xfe) {
        pendingLead = key.ch;
        return {};
    }
    // Any other high byte (0x80, 0xff) is dropped, as is a single byte that would make the text
    // longer than max.
    if (key.ch >= 0x80 || text.size() + 1 > max)
        return {};
    text += char(key.ch);
    return QByteArray(1, secret ? '*' : char(key.ch));
}

// ---------------------------------------------------------------- life cycle

Session::Session(QTcpSocket *connection, DemoServer *owner, int number)
    : socket(connection)
    , server(owner)
    , sessionNumber(number)
{
    // The socket becomes a child of the session. Its read buffer is capped, so input beyond
    // MaxReadBuffer stays unread and TCP slows the client down.
    socket->setParent(this);
    socket->setReadBufferSize(MaxReadBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // disconnected, errorOccurred and writeToClient can each reach finishClose; closedSignalled
    // there keeps the closed signal to a single emit.
    connect(socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Session::finishClose);
    // An error while the socket is still connected does not end the session; only an error that
    // has taken it out of ConnectedState does.
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            finishClose();
    });
    // This is the resume half of the transfer's flow control: the program's output is read again
    // once less than ResumeTransferOutput waits for the client.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (transfer && socket->bytesToWrite() < ResumeTransferOutput)
            transfer->setReading(true);
    });

    idleTimer.setSingleShot(true);
    // std::max(1, …) turns a zero or negative setting into one second. For example,
    // idleTimeoutSecs 0 gives a 1000 ms interval instead of 0.
    idleTimer.setInterval(std::max(1, server->config().idleTimeoutSecs) * 1000);
    // readInput restarts this timer on each read, so it fires only after a full interval without
    // input; a running transfer is never cut off by it.
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        if (screen != Screen::Transfer)
            close("您闲置太久了，系统自动断线。再见！"_gbk + Eol);
    });
    idleTimer.start();
    // A connection that never logs in would hold a place forever.
    QTimer::singleShot(std::max(1, server->config().loginTimeoutSecs) * 1000, this, [this] {
        // Only a session that still has no user when the single shot fires is closed; close
        // returns at once if the session is already closing.
        if (user.isEmpty())
            close("登录超时，再见！"_gbk + Eol);
    });

    // The first screen waits a moment for the window size, so that it is
    // drawn once, for the right height.
    firstDrawTimer.setSingleShot(true);
    // 250 ms is how long the first draw waits for a window-size report or input before the screen
    // is drawn at the current size.
    firstDrawTimer.setInterval(250);
    connect(&firstDrawTimer, &QTimer::timeout, this, [this] {
        invalidate();
        flush();
    });
    firstDrawTimer.start();

    // The greeting goes through the QPointer, which is null once the server is gone, so a late
    // timeout does nothing.
    greetingTimer.setSingleShot(true);
    connect(&greetingTimer, &QTimer::timeout, this, [this] {
        if (server)
            server->greet(this);
    });

    // A repeating 250 ms check drives transferQuietCheck; finishClose stops it.
    transferWatch.setInterval(250);
    connect(&transferWatch, &QTimer::timeout, this, &Session::transferQuietCheck);

    // A zero-interval single shot puts the next turn behind the events already waiting, so other
    // clients get their turn in between.
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &Session::takeTurn);

    // The first field is the account name, so its length is capped at UserIdLength.
    input.max = UserIdLength;
    // The telnet greeting is the first thing written, before any screen.
    writeToClient(telnet.greeting());
}

Session::~Session()
{
    // The transfer object is destroyed first; only then is the folder that rz writes into removed.
    transfer.reset();
    if (!uploadDir.isEmpty())
        QDir(uploadDir).removeRecursively();
}

QByteArray Session::displayName() const
{
    // For example, user "guest" on session 2 gives "guest#2".
    return user + '#' + QByteArray::number(sessionNumber);
}

QByteArray Session::peerAddress() const
{
    // toIPv4Address sets ok for IPv4 and IPv4-mapped IPv6 addresses, so a mapped peer shows as
    // plain dotted IPv4. Other addresses keep their own form.
    QHostAddress a = socket->peerAddress();
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return (ok ? v4 : a).toString().toLatin1();
}

void Session::close(const QByteArray &farewell)
{
    // close runs only once; later calls return here.
    if (screen == Screen::Closing)
        return;
    // Redraws, queued output, queued keys and the message line are all dropped, so nothing is
    // drawn after the farewell.
    endTransfer();
    redraw = false;
    out.clear();
    pendingKeys.clear();
    messageShown = false;
    screen = Screen::Closing;
    // The farewell resets attributes and clears the screen. If it was written, disconnectFromHost
    // lets the queued bytes go out first, and finishClose follows through the disconnected signal.
    // If the write failed, the session closes at once.
    if (writeToClient(TelnetCodec::escape("\x1b[m" + Cls + farewell)))
        socket->disconnectFromHost(); // after the farewell has gone out
    else
        finishClose();
}

void Session::finishClose()
{
    // This can be reached without close, when the client drops, so Closing is set here as well.
    screen = Screen::Closing;
    endTransfer();
    idleTimer.stop();
    greetingTimer.stop();
    transferWatch.stop();
    if (!closedSignalled) {
        closedSignalled = true;
        emit closed(this);
    }
}

// ---------------------------------------------------------------- input

void Session::onReadyRead()
{
    // A turn already due takes this input too.
    if (!nextTurn.isActive())
        takeTurn();
}

void Session::takeTurn()
{
    // A transfer program that is behind takes nothing more until it has
    // caught up (drained() brings the next turn); meanwhile TCP holds the
    // client back.
    if (screen == Screen::Closing || transferBehind())
        return;
    // The clock caps key handling at TurnMs (5 ms) per turn.
    QElapsedTimer clock;
    clock.start();
    // New input is read only once the queued keys are used up, so a turn reads at most one chunk
    // from the socket.
    if (pendingKeys.empty())
        readInput();
    // The loop also stops as soon as a key closes the session.
    while (!pendingKeys.empty() && screen != Screen::Closing && clock.elapsed() < TurnMs) {
        const KeyEvent key = pendingKeys.front();
        pendingKeys.pop_front();
        handleKey(key);
        // What came after the key that started a transfer is the transfer
        // program's, not keys.
        if (screen == Screen::Transfer)
            pendingKeys.clear();
    }
    // There is one flush per turn, so any number of keys costs at most one screen.
    flush();
    // Input that is already buffered brings no new readyRead until more bytes arrive, so any bytes
    // left over must be picked up by scheduling nextTurn.
    const bool inputWaits = !pendingKeys.empty() || socket->bytesAvailable() > 0;
    if (screen != Screen::Closing && inputWaits && !transferBehind())
        nextTurn.start();
}

bool Session::transferBehind() const
{
    // This is true when more than MaxTransferBacklog (1 MiB) of client input is still waiting for
    // the transfer program.
    return screen == Screen::Transfer && transfer
        && transfer->pendingInput() > MaxTransferBacklog;
}

void Session::readInput()
{
    // During a transfer the bytes go straight to the program instead of being decoded into keys,
    // so each read takes 64 KiB instead of 4 KiB.
    const QByteArray raw =
        socket->read(screen == Screen::Transfer ? TransferInputPerTurn : InputPerTurn);
    if (raw.isEmpty())
        return;
    // telnet.receive strips telnet commands from the data and gathers the negotiation answers in
    // replies. If those answers cannot be written, the session is closing, so the data is dropped.
    QByteArray replies;
    const QByteArray data = telnet.receive(raw, replies);
    if (!replies.isEmpty() && !writeToClient(replies))
        return;
    // A changed window size marks the whole screen for redrawing at the new size.
    if (telnet.takeSizeChanged())
        invalidate();
    // Any bytes received count as activity, even if they were all telnet negotiation.
    idleTimer.start();

    if (screen == Screen::Transfer) {
        // transferActivity feeds the check that ends a transfer with no traffic.
        if (transfer && !data.isEmpty()) {
            transfer->write(data);
            transferActivity.restart();
        }
        return;
    }
    if (screen == Screen::TransferDone) {
        // What the client's transfer program still sends is dropped:
        // everything until it falls silent, then anything that carries
        // ZModem's escape byte or its closing "OO".
        if (!quietDone) {
            if (!data.isEmpty())
                quietSince.restart();
            return;
        }
        // Once the client is quiet, a chunk holding 0x18 or starting with "OO" is dropped whole,
        // including any keys typed in the same chunk.
        if (data.contains('\x18') || data.startsWith("OO"))
            return;
    }
    // A size report or the first input ends the wait for the first draw early, and the next flush
    // draws the whole screen.
    if (firstDrawTimer.isActive() && (telnet.sizeReported() || !data.isEmpty())) {
        firstDrawTimer.stop();
        invalidate();
    }
    const std::vector<KeyEvent> keys = keyDecoder.feed(data);
    // Keys are appended behind any keys left from earlier turns, so their order is kept.
    pendingKeys.insert(pendingKeys.end(), keys.begin(), keys.end());
}

void Session::handleKey(const KeyEvent &key)
{
    // Keys go first to the message line, then to a bottom-row prompt, and only then to the current
    // screen.
    if (messageShown) {
        keyMessage(key);
        return;
    }
    if (prompt != Prompt::None) {
        keyPrompt(key);
        return;
    }
    // Any key clears a status line. On screens with a title bar the footer is written back over
    // the bottom row, between cursor save (ESC 7) and restore (ESC 8).
    if (!status.isEmpty()) {
        status.clear();
        if (hasTitleBar())
            send("\x1b""7" + moveTo(height() - 1) + footer() + "\x1b""8");
    }
    // Ctrl-L redraws the screen everywhere except the login and password fields, where the key
    // goes to their own handlers.
    if (key.isChar(ctrl('L')) && screen != Screen::Login && screen != Screen::Password) {
        invalidate();
        return;
    }
    switch (screen) {
    case Screen::Login: keyLogin(key); break;
    case Screen::Password: keyPassword(key); break;
    case Screen::LoginNotice: keyLoginNotice(key); break;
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
    // Any key on the help page returns to the editor.
    case Screen::EditorHelp:
        enter(Screen::Editor);
        break;
    case Screen::PostMode: keyPostMode(key); break;
    case Screen::MailAsk: keyMailAsk(key); break;
    case Screen::MailTo: keyMailTo(key); break;
    // Any key on the system page goes back to the main menu with its cursor on C.
    case Screen::SysInfo: openMainMenu('C'); break;
    // After a transfer, any key returns to where it began: the main menu at U after an upload, or
    // the file list at the same entry after a download.
    case Screen::TransferDone:
        if (lastTransferWasUpload)
            openMainMenu('U');
        else
            openFiles(cursor);
        break;
    case Screen::Transfer:
    case Screen::Closing: break;
    }
}

// ---------------------------------------------------------------- screens

bool Session::hasTitleBar() const
{
    // These screens draw a title bar on the top row and a footer on the bottom row; handleKey and
    // updateScreen both depend on this list.
    switch (screen) {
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
    // This is false before login and once the server is gone.
    return !user.isEmpty() && server && server->content().hasUnreadMail(user);
}

void Session::enter(Screen next)
{
    // Entering a screen drops its status and prompt and only marks a redraw; the drawing happens
    // at the next flush.
    screen = next;
    status.clear();
    prompt = Prompt::None;
    invalidate();
}

// ---------------------------------------------------------------- output

void Session::flush()
{
    // Nothing is drawn while closing or while the transfer program owns the connection; the report
    // after a transfer waits until the client has fallen silent.
    if (screen == Screen::Closing || screen == Screen::Transfer)
        return;
    if (screen == Screen::TransferDone && !quietDone)
        return;
    // A full redraw throws away the small updates already queued in out, because the new screen
    // covers them; the title bar is part of it, so titleDirty is cleared too.
    if (redraw) {
        redraw = false;
        titleDirty = false;
        out.clear();
        drawScreen();
    } else {
        updateScreen();
    }
    if (out.isEmpty())
        return;
    // The screen bytes are telnet-escaped once, on their way out.
    writeToClient(TelnetCodec::escape(out));
    out.clear();
}

bool Session::writeToClient(const QByteArray &wire)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    socket->write(wire);
    // The bound covers everything still queued on the socket, not just this write.
    if (socket->bytesToWrite() <= MaxPendingOutput)
        return true;
    // The client has stopped reading: holding more for it would only cost
    // memory.
    pendingKeys.clear();
    // abort drops the queued bytes at once, where disconnectFromHost would wait for them to be
    // sent.
    socket->abort();
    finishClose();
    return false;
}

void Session::drawScreen()
{
    // drawnCursor remembers where the bar was drawn, so that updateScreen can move it without a
    // redraw.
    drawnCursor = cursor;
    switch (screen) {
    case Screen::Login:
    case Screen::Password: send(loginScreen()); break;
    case Screen::LoginNotice: send(loginNoticeScreen()); break;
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
        editorChange = TextEditor::Change::None;
        send(editorScreen());
        break;
    case Screen::EditorHelp: send(helpScreen()); break;
    case Screen::PostMode: send(postModeScreen()); break;
    case Screen::MailTo: send(mailToScreen()); break;
    case Screen::TransferDone: send(transferReportScreen()); break;
    case Screen::Transfer:
    case Screen::Closing: break;
    }
    // A prompt takes the bottom row ahead of the status. The status is drawn between cursor save
    // and restore so the screen's cursor stays put, and the message line is drawn last, over the
    // top row.
    if (prompt != Prompt::None)
        send(bottomLine(question + input.text));
    else if (!status.isEmpty())
        send("\x1b""7" + bottomLine(status) + "\x1b""8");
    if (messageShown)
        send(messageLine());
}

void Session::updateScreen()
{
    // A refreshed title bar, such as a new-mail notice, is drawn alone with the cursor saved. It
    // is skipped while the message line covers the top row, and on MailTo.
    if (titleDirty) {
        titleDirty = false;
        if (hasTitleBar() && !messageShown && screen != Screen::MailTo)
            send("\x1b""7" + moveTo(0) + titleBar({}, {}) + "\x1b""8");
    }
    // While a prompt or message holds the keys, the cursor bar and editor are not updated.
    if (prompt != Prompt::None || messageShown)
        return;
    switch (screen) {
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
    // The status is kept so that a full redraw repeats it; handleKey clears it at the next key.
    status = text;
    send("\x1b""7" + bottomLine(text) + "\x1b""8");
}

QByteArray Session::bottomLine(const QByteArray &text) const
{
    // The cursor moves to the bottom row, attributes are reset and the line is cleared, then the
    // text is cut to width − 1 columns.
    return moveTo(height() - 1) + "\x1b[m\x1b[K" + fitWidth(text, width() - 1);
}

QByteArray Session::titleBar(const QByteArray &leftText, const QByteArray &rightText) const
{
    // Named screens replace the caller's left text; an empty right text gets a default.
    QByteArray left = leftText, right = rightText;
    switch (screen) {
    case Screen::MainMenu: left = "★ 主选单 ★"_gbk; break;
    case Screen::Categories: left = "分类讨论区选单"_gbk; break;
    case Screen::MailMenu: left = "处理信笺选单"_gbk; break;
    case Screen::Boards: {
        // If the category is empty or matches no category, the name stays 全部.
        QByteArray name = "全部"_gbk;
        for (const Category &c : server->content().categories())
            if (c.key == category)
                name = c.name;
        left = "[讨论区列表] ["_gbk + name + ']';
        break;
    }
    case Screen::Articles: {
        const Board *b = server->content().board(board);
        // If no board is found by that name, the manager shows as SYSOP.
        left = "版主: "_gbk + (b ? b->manager : QByteArray("SYSOP"));
        break;
    }
    case Screen::MailList: left = "信件列表"_gbk; break;
    case Screen::Files: left = "文件下载区"_gbk; break;
    // A page of the main menu: named so that clients that read the top row
    // know where it belongs.
    case Screen::SysInfo: left = "主选单 → 系统资讯"_gbk; break;
    default: break;
    }
    if (right.isEmpty())
        right = screen == Screen::MailList ? "信箱 ["_gbk + user + ']'
                                             : "讨论区 ["_gbk + board + ']';
    const bool notice = hasNewMail();
    const bool lists = screen == Screen::Boards || screen == Screen::Articles
        || screen == Screen::MailList || screen == Screen::Files;
    QByteArray middle = notice ? (lists ? "[您有信件，按 M 看新信]"_gbk : "[您有信件]"_gbk)
                               : ContentStore::stationName();
    const int total = width() - 1;
    // For example, width 80 gives a total of 79; with left 10, middle 20 and right 15 columns,
    // space is 34, split 17 and 17. Under 2 columns, the middle is dropped, and space is kept at
    // least 1 even when left and right overflow.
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
    // The count shows 0 once the server is gone.
    const int online = server ? server->onlineCount() : 0;
    const QByteArray text = "\x1b[1;44;33m[\x1b[36m"
        + ContentStore::stationLine(QDateTime::currentDateTime()) + "\x1b[33m][\x1b[36m"
        + "在线 "_gbk + justified(online, 3) + " 人"_gbk + "\x1b[33m]" + "帐号["_gbk + "\x1b[36m"
        + user + "\x1b[33m]";
    // padTo fills the text out to width − 1 columns, so the blue bar spans the row.
    return "\x1b[m" + padTo(text, width() - 1) + "\x1b[m";
}

} // namespace trevant::demobbs
