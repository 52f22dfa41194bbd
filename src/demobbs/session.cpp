#include "demobbs/session.h"

#include "demobbs/ptytransfer.h"
#include "demobbs/server.h"
#include "demobbs/text.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

namespace trevant::demobbs {

namespace {

// Lines end in LF CR on this BBS, as on the servers it imitates.
const QByteArray Eol = "\n\r";
const QByteArray Cls = "\x1b[H\x1b[J";
constexpr const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr qint64 PauseTransferOutput = 256 * 1024;
constexpr qint64 ResumeTransferOutput = 64 * 1024;
constexpr int MaxQuietWaitMs = 5000;

QByteArray justified(qint64 n, int width)
{
    return QByteArray::number(n).rightJustified(width, ' ');
}

QByteArray shortDate(const QDate &d)
{
    if (!d.isValid())
        return "      ";
    return QByteArray(Months[d.month() - 1]) + ' ' + justified(d.day(), 2);
}

bool yes(const KeyEvent &key)
{
    return key.isChar('y') || key.isChar('Y');
}

char upper(unsigned char c)
{
    return char(c >= 'a' && c <= 'z' ? c - 32 : c);
}

// The stored form of text typed by a user: colour sequences and printable
// bytes only, trailing spaces removed.
QByteArray cleanText(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines) {
        l = cleanLine(l);
        while (l.endsWith(' '))
            l.chop(1);
    }
    return lines.join('\n');
}

} // namespace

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
    case Screen::Reader: send(readerPage()); break;
    case Screen::PostTitle:
        send(postHeader() + moveTo(height() - 1) + G("标题: ") + m_input.text);
        break;
    case Screen::PostReady:
        send(postHeader() + moveTo(height() - 1)
             + G("按 \x1b[1;32mEnter\x1b[m 开始编辑，\x1b[1;32mT\x1b[m 更改标题，\x1b[1;32mQ\x1b[m 放弃: "));
        break;
    case Screen::Editor:
        m_editorChange = TextEditor::Change::None;
        send(editorScreen());
        break;
    case Screen::EditorHelp: send(helpScreen()); break;
    case Screen::PostMode:
        send(Cls
             + (m_composingMail ? G("S.寄出, A.取消, T.更改标题 or E.再编辑? [S]: ")
                                : G("L.本站发表, S.转信, A.取消, T.更改标题 or E.再编辑? [L]: ")));
        break;
    case Screen::MailAsk: {
        const Entry &m = m_mailList[m_readIndex];
        send(Cls + G("读取 ") + m.author + G(" 寄来的 '") + m.title + "' ?" + Eol
             + G("(Y)读取 (N)不读 (Q)离开 [Y]: "));
        break;
    }
    case Screen::MailTo:
        send(Cls + titleBar(G("寄信"), G("信箱 [") + m_user + ']') + moveTo(2)
             + G("本站的使用者: guest (所有游客共用一个信箱), SYSOP (站长)") + moveTo(4)
             + G("收信人: ") + m_input.text);
        break;
    case Screen::SysInfo: send(sysInfoScreen()); break;
    case Screen::TransferDone:
        send("\x1b[m" + Cls + m_transferReport + Eol + Eol + G("按任意键继续..."));
        break;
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
            send("\x1b""7" + moveTo(0) + titleBar(m_screen == Screen::MainMenu ? G("★ 主选单 ★")
                                                  : QByteArray(), QByteArray())
                 + "\x1b""8");
    }
    if (m_prompt != Prompt::None || m_messageShown)
        return;
    switch (m_screen) {
    case Screen::MainMenu:
    case Screen::Categories:
    case Screen::MailMenu:
        if (m_drawnCursor != m_cursor) {
            if (m_drawnCursor >= 0 && m_drawnCursor < m_menu.size())
                send(moveTo(menuRow(m_drawnCursor), 5) + ' ');
            send(moveTo(menuRow(m_cursor), 5) + '>');
            m_drawnCursor = m_cursor;
        }
        break;
    case Screen::Boards:
    case Screen::Articles:
    case Screen::MailList:
    case Screen::Files:
        if (m_drawnCursor != m_cursor) {
            const int per = listRows();
            if (m_drawnCursor < 0 || m_drawnCursor / per != m_cursor / per) {
                m_out.clear();
                drawScreen();
                break;
            }
            send(moveTo(listRow0() + m_drawnCursor % per) + ' ');
            send(moveTo(listRow0() + m_cursor % per) + '>');
            m_drawnCursor = m_cursor;
        }
        break;
    case Screen::Editor: {
        const int rows = height() - 1;
        const int row = m_editor->row();
        int top = m_editorTop;
        if (row < top)
            top = row;
        else if (row >= top + rows)
            top = row - rows + 1;
        if (top != m_editorTop || m_editorChange == TextEditor::Change::All) {
            m_editorTop = top;
            m_editorChange = TextEditor::Change::None;
            send(editorScreen());
            break;
        }
        if (m_editorChange == TextEditor::Change::Line)
            send(moveTo(row - m_editorTop) + editorLine(row) + "\x1b[K");
        m_editorChange = TextEditor::Change::None;
        send(moveTo(height() - 1) + editorStatus() + editorCursor());
        break;
    }
    default:
        break;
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

// ---------------------------------------------------------------- drawing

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

QByteArray Session::loginScreen() const
{
    const int online = m_server ? m_server->onlineCount() : 0;
    const int most = m_server ? m_server->config().maxConnections : 0;
    QByteArray s = "\x1b[m" + Cls;
    s += "\x1b[1;35m" + G("欢迎光临") + "\x1b[1;40;33m" + G("【 ") + ContentStore::stationName()
        + G(" 】") + "\x1b[m [\x1b[1;33;41m " + G("在您自己的电脑上运行的演示站") + " \x1b[m]" + Eol;
    s += "\x1b[1;32m" + G("目前上站人数: [") + "\x1b[36m" + QByteArray::number(online) + "\x1b[32m/"
        + "\x1b[36m" + QByteArray::number(most) + "\x1b[32m]\x1b[m" + Eol;
    s += "\x1b[1;32m" + G("本站只有一个帐号 guest，不需要密码。") + "\x1b[m" + Eol;
    if (!m_status.isEmpty())
        s += "\x1b[1;31m" + m_status + "\x1b[m" + Eol;
    s += "\x1b[1;33m" + G("请输入帐号") + "\x1b[m" + G("(试用请输入'") + "\x1b[1;36mguest\x1b[m"
        + G("', 注册请输入'") + "\x1b[1;31mnew\x1b[m'): " + m_input.text;
    return s;
}

int Session::menuRow(int index) const
{
    const int first = std::min(9, height() - 2 - int(m_menu.size()));
    return std::max(2, first) + index;
}

QByteArray Session::menuScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {});
    if (menuRow(0) >= 8) {
        s += moveTo(2) + "      \x1b[1;33m" + G("★ 欢迎光临 ") + ContentStore::stationName()
            + G(" ★") + "\x1b[m";
        s += moveTo(4) + "      \x1b[36m" + G("这是一个在您电脑上运行的小小 BBS，内容都在普通文件里。")
            + "\x1b[m";
        s += moveTo(5) + "      \x1b[36m" + G("用方向键或字母选择，Enter 进入，← 返回。") + "\x1b[m";
    }
    for (int i = 0; i < m_menu.size(); ++i) {
        const MenuItem &item = m_menu[i];
        s += moveTo(menuRow(i)) + (i == m_cursor ? "     > " : "       ") + item.key + ") "
            + item.label;
    }
    s += moveTo(height() - 1) + footer();
    s += moveTo(menuRow(m_cursor), 6);
    return s;
}

QByteArray Session::listScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {}) + "\x1b[m" + Eol;
    const auto key = [](const char *k) { return "[\x1b[1;32m" + G(k) + "\x1b[m]"; };
    int online = m_server ? m_server->onlineCount() : 0;
    // The header row names the columns of listRow().
    const auto header = [this](const QByteArray &left, const QByteArray &right = {}) {
        return "\x1b[1;37;44m" + padTo(left, width() - 1 - displayWidth(right)) + right + "\x1b[m";
    };
    switch (m_screen) {
    case Screen::Boards:
        s += G(" 主选单") + key("←,e") + G(" 阅读") + key("→,Rtn") + G(" 选择") + key("↑,↓")
            + G(" 翻页") + key("PgUp,PgDn") + Eol;
        s += header(padTo(G("  编号"), 10) + padTo(G("讨论区名称"), 20) + padTo(G("类别"), 7)
                    + padTo(G("中  文  叙  述"), 23) + padTo(G("版  主"), 12) + G("在线"));
        break;
    case Screen::Articles:
        s += G(" 离开") + key("←,e") + G(" 选择") + key("↑,↓") + G(" 阅读") + key("→,Rtn")
            + G(" 发文章") + key("Ctrl-P") + G(" 翻页") + key("PgUp,PgDn") + Eol;
        s += header(padTo(G("  编号"), 9) + padTo(G("刊 登 者"), 13) + padTo(G("日  期"), 8)
                        + G("标  题"),
                    G("在线:") + QByteArray::number(online) + G("  [一般模式] "));
        break;
    case Screen::MailList:
        s += G(" 离开") + key("←,e") + G(" 选择") + key("↑,↓") + G(" 阅读") + key("→,Rtn")
            + G(" 删除") + key("d") + G(" 寄信") + key("s") + Eol;
        s += header(padTo(G("  编号"), 9) + padTo(G("发 信 者"), 13) + padTo(G("日  期"), 8)
                    + G("标  题"));
        break;
    case Screen::Files:
        s += G(" 离开") + key("←,e") + G(" 选择") + key("↑,↓") + G(" 以 ZModem 下载")
            + key("→,Rtn") + Eol;
        s += header(padTo(G("  编号"), 9) + padTo(G("文件名"), 33) + G("      大小"));
        break;
    default: break;
    }
    const int count = listCount();
    const int per = listRows();
    const int page = count ? m_cursor / per : 0;
    if (count == 0) {
        const QByteArray empty = m_screen == Screen::Articles
            ? G("本讨论区还没有文章，按 Ctrl-P 发表第一篇。")
            : m_screen == Screen::MailList ? G("您的信箱是空的。") : G("这里还没有东西。");
        s += moveTo(listRow0()) + "       " + empty;
    }
    for (int i = page * per; i < count && i < (page + 1) * per; ++i)
        s += moveTo(listRow0() + i % per) + listRow(i);
    s += moveTo(height() - 1) + footer();
    s += moveTo(listRow0() + (count ? m_cursor % per : 0), 1);
    return s;
}

QByteArray Session::listRow(int i) const
{
    QByteArray row = QByteArray(1, i == m_cursor ? '>' : ' ') + justified(i + 1, 5);
    const int w = width() - 1;
    switch (m_screen) {
    case Screen::Boards: {
        const Board &b = m_boardList[i];
        row += G("  ◆ ") + padTo(b.name, 20) + '[' + padTo(b.cls, 4) + "] " + padTo(b.title, 22)
            + ' ' + padTo(b.manager, 12) + justified(0, 4);
        break;
    }
    case Screen::Articles: {
        const Entry &e = m_server->content().articles(m_board)[i];
        row += "   " + padTo(e.author, 12) + " \x1b[1;31m" + shortDate(e.date) + "\x1b[m  "
            + (e.title.startsWith("Re: ") ? QByteArray() : G("◆ ")) + e.title;
        break;
    }
    case Screen::MailList: {
        const Entry &e = m_mailList[i];
        row += (e.unread ? " \x1b[1;33mN\x1b[m " : "   ") + padTo(e.author, 12) + ' '
            + shortDate(e.date) + "  " + e.title;
        break;
    }
    case Screen::Files: {
        const QFileInfo info(m_server->content().filesDir() + '/' + m_fileList[i]);
        row += "   " + padTo(m_fileList[i].toLocal8Bit(), 32) + ' ' + justified(info.size(), 10)
            + G(" 字节");
        break;
    }
    default: break;
    }
    return fitWidth(row, w) + "\x1b[m";
}

QByteArray Session::readerPage() const
{
    const int per = height() - 1;
    const int n = int(m_lines.size());
    const int last = std::min(n, m_first + per); // one past the last line shown
    // A following page starts with the line the page before ended on.
    QByteArray s = (m_pageFollows ? "\r\x1b[K" : "") + Cls;
    for (int i = m_first; i < last; ++i) {
        if (i > m_first)
            s += Eol;
        s += m_lines[i];
    }
    if (last < n) {
        const int percent = int(qint64(last) * 100 / n);
        s += Eol + "\x1b[0;1;44;32m" + G("下面还有喔(") + QByteArray::number(percent) + G("%) 第(")
            + QByteArray::number(m_first + 1) + '-' + QByteArray::number(last) + G(")行 ")
            + "\x1b[33m" + G("| l 上篇 | b e 开头末尾 | ← q 离开 | h 帮助") + "\x1b[K\x1b[m";
    } else if (m_readingMail) {
        s += moveTo(height() - 1) + "\x1b[0m" + G("(R)回信, (D)删除, (G)继续? [G]: ");
    } else {
        s += moveTo(height() - 1) + "\x1b[0;1;44;31m" + G("[阅读文章]  ") + "\x1b[33m"
            + G("回信 R │ 结束 Q,← │上一篇 ↑│下一篇 <Space>,↓") + "\x1b[K\x1b[m";
    }
    return s;
}

QByteArray Session::postHeader() const
{
    const int h = height();
    QByteArray s = "\x1b[m" + Cls + moveTo(h - 4);
    if (m_composingMail)
        s += G("寄信给 ") + "\x1b[1m" + m_mailTo + "\x1b[m";
    else
        s += G("发表文章於 ") + "\x1b[1m" + m_board + "\x1b[m" + G("          [本文")
            + "\x1b[1;33m" + G("可以回复") + "\x1b[m]";
    s += Eol + G("使用标题: ") + "\x1b[1m"
        + (m_title.isEmpty() ? G("[正在设定主题]") : m_title) + "\x1b[m\x1b[K";
    s += Eol + G("签名档: 不使用") + "\x1b[K";
    return s;
}

QByteArray Session::editorLine(int line) const
{
    const QList<QByteArray> &lines = m_editor->lines();
    if (line >= lines.size())
        return "~";
    QByteArray shown = lines[line];
    // A colour sequence shows as "*[1;31m": the editor keeps it as text.
    shown.replace('\x1b', '*');
    return shown;
}

QByteArray Session::editorStatus() const
{
    const QByteArray where = m_composingMail ? G("寄信给 ") + m_mailTo : G("发表到 ") + m_board;
    const QByteArray text = "\x1b[1;33;44m" + G("【") + "\x1b[5;32m"
        + (m_composingMail ? G("信") : G("文")) + "\x1b[m\x1b[1;33;44m" + G("】") + where
        + " [\x1b[32m" + G("按") + "\x1b[31mCtrl-Q\x1b[32m" + G("求救") + "\x1b[33m] [\x1b[32m"
        + (m_editor->full() ? G("已满") : G("插入")) + "\x1b[33m][\x1b[32m"
        + QByteArray::number(m_editor->row() + 1).rightJustified(4, '0') + "\x1b[33m,\x1b[32m"
        + QByteArray::number(m_editor->col() + 1).rightJustified(3, '0') + "\x1b[33m] [\x1b[32m"
        + "Ctrl-W" + "\x1b[33m" + G(" 结束]");
    return "\x1b[m" + padTo(text, width() - 1) + "\x1b[m";
}

QByteArray Session::editorCursor() const
{
    return moveTo(m_editor->row() - m_editorTop, m_editor->col());
}

QByteArray Session::editorScreen() const
{
    QByteArray s = "\x1b[m" + Cls;
    for (int r = 0; r < height() - 1; ++r) {
        if (r)
            s += Eol;
        s += editorLine(m_editorTop + r);
    }
    s += moveTo(height() - 1) + editorStatus() + editorCursor();
    return s;
}

QByteArray Session::helpScreen() const
{
    const char *const lines[] = {
        "  \x1b[1;32mCtrl-W, Ctrl-X\x1b[m   结束编辑：发表、取消或继续编辑",
        "  \x1b[1;32mCtrl-Q\x1b[m           显示这个求救画面",
        "  \x1b[1;32m方向键\x1b[m           移动光标       \x1b[1;32mHome End\x1b[m, \x1b[1;32mCtrl-A Ctrl-E\x1b[m  行首、行尾",
        "  \x1b[1;32mPgUp PgDn\x1b[m        上下翻页       \x1b[1;32mBackspace Del\x1b[m, \x1b[1;32mCtrl-D\x1b[m    删除字符",
        "  \x1b[1;32mCtrl-Y\x1b[m           删除整行       \x1b[1;32mCtrl-K\x1b[m                  删除到行尾",
        "  \x1b[1;32m彩色文字\x1b[m         输入 ESC [ 1 ; 31 m 这样的控制码，编辑器里显示为 *[1;31m",
    };
    QByteArray s = "\x1b[m" + Cls + "\x1b[1;33;44m" + padTo(G(" 编辑器求救画面"), width() - 1)
        + "\x1b[m" + Eol + Eol;
    for (const char *line : lines)
        s += G(line) + Eol;
    s += moveTo(height() - 1) + "\x1b[1;33;44m" + padTo(G(" 按任意键回到编辑器"), width() - 1)
        + "\x1b[m";
    return s;
}

QByteArray Session::sysInfoScreen() const
{
    const ServerConfig &c = m_server->config();
    const auto row = [](const char *label, const QByteArray &value) {
        return "  \x1b[1;32m" + G(label) + "\x1b[m" + value + Eol;
    };
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {}) + Eol + Eol;
    s += row("终端类型: ", m_telnet.termType().isEmpty() ? G("(未告知)") : m_telnet.termType());
    s += row("窗口大小: ", QByteArray::number(width()) + " x " + QByteArray::number(height()));
    s += row("在线人数: ", QByteArray::number(m_server->onlineCount()) + " / "
                               + QByteArray::number(c.maxConnections));
    s += row("文章长度: ", G("最多 ") + QByteArray::number(c.maxPostBytes / 1024) + " KB");
    s += row("ZModem:   ", c.sz.isEmpty() || c.rz.isEmpty()
                               ? G("本机没有 sz/rz (lrzsz)，不能传送文件")
                               : G("可以下载与上传，上传最大 ")
                                   + QByteArray::number(c.maxUploadBytes / (1024 * 1024)) + " MB");
    s += Eol + G("  按任意键回到主选单");
    return s;
}

QByteArray Session::messageLine() const
{
    const int w = width() - 1;
    if (m_replying) {
        const QByteArray ask = G("回讯息给 ") + m_messages.first().name + ": ";
        return moveTo(0) + "\x1b[0;1;44;37m\x1b[K" + ask + m_input.text;
    }
    const Message &m = m_messages.first();
    const QByteArray head = "\x1b[0;1;44;33m" + m.name + "\x1b[37m: ";
    const QByteArray tail = "\x1b[33m " + G("[^Z回, Enter离开]");
    const int room = w - displayWidth(head) - displayWidth(tail);
    const QByteArray body = fitWidth(m.text, std::max(0, room));
    return "\x1b""7" + moveTo(0) + padTo(head + body + tail, w) + "\x1b[m" + "\x1b""8";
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

void Session::keyLogin(const KeyEvent &key)
{
    bool done = false;
    send(m_input.apply(key, done));
    if (!done)
        return;
    const QByteArray id = m_input.text.trimmed().toLower();
    m_input = LineInput{};
    m_input.max = UserIdLength;
    if (id == "guest") {
        m_user = "guest";
        if (const QList<Board> &boards = m_server->content().boards(); !boards.isEmpty())
            m_board = boards.first().name;
        for (const Board &b : m_server->content().boards())
            if (b.name == "Test")
                m_board = b.name;
        openMainMenu();
        return;
    }
    if (++m_loginTries >= MaxLoginTries) {
        close(G("错误太多次了，再见！") + Eol);
        return;
    }
    m_status = id == "new" ? G("本站是演示站，不开放注册，请用 guest 登录。")
                           : G("本站只有 guest 帐号，请用 guest 登录。");
    invalidate();
}

void Session::openMainMenu(char cursorKey)
{
    m_menu = {
        {'E', G("分类讨论区")},
        {'A', G("所有讨论区")},
        {'M', G("处理信笺")},
        {'W', G("送讯息给在线使用者")},
        {'N', G("请站长来信 (讯息与信件的演示)")},
        {'D', G("下载文件 (ZModem)")},
        {'U', G("上传文件 (ZModem)")},
        {'C', G("系统资讯")},
        {'G', G("离开本站")},
    };
    m_cursor = 0;
    for (int i = 0; i < m_menu.size(); ++i)
        if (m_menu[i].key == cursorKey)
            m_cursor = i;
    enter(Screen::MainMenu);
}

void Session::openCategories()
{
    m_menu.clear();
    for (const Category &c : m_server->content().categories())
        m_menu << MenuItem{upper(c.key[0]), c.name + " - [" + c.tag + ']'};
    m_menu << MenuItem{'E', G("回到主选单")};
    m_cursor = 0;
    for (int i = 0; i < m_menu.size(); ++i)
        if (m_menu[i].key == upper(m_category.isEmpty() ? 0 : m_category[0]))
            m_cursor = i;
    enter(Screen::Categories);
}

void Session::openMailMenu()
{
    m_menu = {
        {'N', G("览阅新信笺")},
        {'R', G("览阅全部信笺")},
        {'S', G("寄信")},
        {'E', G("回到主选单")},
    };
    m_cursor = 0;
    enter(Screen::MailMenu);
}

void Session::keyMenu(const KeyEvent &key)
{
    const int n = int(m_menu.size());
    switch (key.key) {
    case Key::Up: m_cursor = (m_cursor + n - 1) % n; return;
    case Key::Down: m_cursor = (m_cursor + 1) % n; return;
    case Key::Home: m_cursor = 0; return;
    case Key::End: m_cursor = n - 1; return;
    case Key::Enter:
    case Key::Right: chooseMenuItem(m_menu[m_cursor].key); return;
    case Key::Left:
        if (m_screen == Screen::MainMenu)
            m_cursor = n - 1; // onto "离开本站", as BBS main menus do
        else
            chooseMenuItem('E');
        return;
    case Key::Char:
        for (int i = 0; i < n; ++i) {
            if (m_menu[i].key == upper(key.ch)) {
                m_cursor = i;
                chooseMenuItem(m_menu[i].key);
                return;
            }
        }
        return;
    default: return;
    }
}

void Session::chooseMenuItem(char key)
{
    const ServerConfig &config = m_server->config();
    if (m_screen == Screen::Categories) {
        if (key == 'E')
            openMainMenu('E');
        else
            openBoards(QByteArray(1, key));
        return;
    }
    if (m_screen == Screen::MailMenu) {
        switch (key) {
        case 'N':
            m_newMailOnly = true;
            m_mailList = m_server->content().mails(m_user);
            nextUnreadMail(0);
            break;
        case 'R': openMailList(); break;
        case 'S': startMail({}, {}); break;
        case 'E': openMainMenu('M'); break;
        }
        return;
    }
    switch (key) {
    case 'E': openCategories(); break;
    case 'A': openBoards({}); break;
    case 'M': openMailMenu(); break;
    case 'W':
        startPrompt(Prompt::Message, MessageLength, G("送讯息给所有在线使用者 (Enter 取消): "));
        break;
    case 'N': requestGreeting(); break;
    case 'D':
        if (config.sz.isEmpty())
            showStatus(G("本机没有 sz 程序 (lrzsz)，不能用 ZModem 传送文件。"));
        else
            openFiles();
        break;
    case 'U': {
        if (config.rz.isEmpty()) {
            showStatus(G("本机没有 rz 程序 (lrzsz)，不能用 ZModem 传送文件。"));
            break;
        }
        QTemporaryDir incoming(m_server->content().uploadsDir() + QStringLiteral("/.incoming-XXXXXX"));
        if (!incoming.isValid()) {
            showStatus(G("无法准备上传目录。"));
            break;
        }
        incoming.setAutoRemove(false);
        m_uploadDir = incoming.path();
        // -R: restricted, no paths outside the folder; -E: a second file of
        // the same name is renamed, not overwritten.
        startTransfer(config.rz, {QStringLiteral("-b"), QStringLiteral("-q"), QStringLiteral("-R"),
                                  QStringLiteral("-E")},
                      m_uploadDir,
                      G("请用 ZModem 把文件传给本站 (最大 ")
                          + QByteArray::number(config.maxUploadBytes / (1024 * 1024))
                          + G(" MB)。按 Ctrl-X 五次可以取消。"));
        break;
    }
    case 'C': enter(Screen::SysInfo); break;
    case 'G':
        startPrompt(Prompt::Goodbye, 0,
                    G("您确定要离开【 ") + ContentStore::stationName() + G(" 】吗? (Y/N) [N]: "));
        break;
    }
}

void Session::openBoards(const QByteArray &categoryKey)
{
    m_category = categoryKey;
    m_boardList = categoryKey.isEmpty() ? m_server->content().boards()
                                        : m_server->content().boardsIn(categoryKey);
    m_cursor = 0;
    for (int i = 0; i < m_boardList.size(); ++i)
        if (m_boardList[i].name == m_board)
            m_cursor = i;
    enter(Screen::Boards);
}

void Session::openArticles(const QByteArray &board, int cursor)
{
    m_board = board;
    const int count = int(m_server->content().articles(board).size());
    // A board opens on its newest article, as on BBS systems.
    m_cursor = cursor >= 0 ? std::min(cursor, std::max(0, count - 1)) : std::max(0, count - 1);
    enter(Screen::Articles);
}

void Session::openMailList(int cursor)
{
    m_mailList = m_server->content().mails(m_user);
    const int count = int(m_mailList.size());
    m_cursor = cursor >= 0 ? std::min(cursor, std::max(0, count - 1)) : 0;
    m_newMailOnly = false;
    enter(Screen::MailList);
}

void Session::openFiles(int cursor)
{
    m_fileList = m_server->content().downloadFiles();
    m_cursor = std::clamp(cursor, 0, std::max(0, int(m_fileList.size()) - 1));
    enter(Screen::Files);
}

int Session::listCount() const
{
    switch (m_screen) {
    case Screen::Boards: return int(m_boardList.size());
    case Screen::Articles: return int(m_server->content().articles(m_board).size());
    case Screen::MailList: return int(m_mailList.size());
    case Screen::Files: return int(m_fileList.size());
    default: return 0;
    }
}

void Session::moveCursor(int to)
{
    const int count = listCount();
    m_cursor = count ? std::clamp(to, 0, count - 1) : 0;
}

void Session::keyList(const KeyEvent &key)
{
    const int per = listRows();
    switch (key.key) {
    case Key::Up: moveCursor(m_cursor - 1); return;
    case Key::Down: moveCursor(m_cursor + 1); return;
    case Key::PageUp: moveCursor(m_cursor - per); return;
    case Key::PageDown: moveCursor(m_cursor + per); return;
    case Key::Home: moveCursor(0); return;
    case Key::End: moveCursor(listCount() - 1); return;
    case Key::Enter:
    case Key::Right: chooseListItem(); return;
    case Key::Left: break;
    case Key::Char:
        if (key.isChar('r')) {
            chooseListItem();
            return;
        }
        if (key.isChar('$')) {
            moveCursor(listCount() - 1);
            return;
        }
        if (m_screen == Screen::Articles && key.ch == ctrl('P')) {
            startPost({});
            return;
        }
        if (m_screen == Screen::MailList && (key.isChar('d') || key.isChar('D')) && listCount()) {
            m_readIndex = m_cursor;
            startPrompt(Prompt::DeleteMail, 0, G("确定删除这封信吗? (Y/N) [N]: "));
            return;
        }
        if (m_screen == Screen::MailList && (key.isChar('s') || key.isChar('S'))) {
            startMail({}, {});
            return;
        }
        if (key.isChar('e') || key.isChar('q'))
            break;
        return;
    default: return;
    }
    // Back one level.
    switch (m_screen) {
    case Screen::Boards:
        if (m_category.isEmpty())
            openMainMenu('A');
        else
            openCategories();
        break;
    case Screen::Articles: openBoards(m_category); break;
    case Screen::MailList: openMailMenu(); break;
    case Screen::Files: openMainMenu('D'); break;
    default: break;
    }
}

void Session::chooseListItem()
{
    if (!listCount())
        return;
    switch (m_screen) {
    case Screen::Boards: openArticles(m_boardList[m_cursor].name); break;
    case Screen::Articles: openArticle(m_cursor); break;
    case Screen::MailList: openMail(m_cursor); break;
    case Screen::Files: {
        const QString name = m_fileList[m_cursor];
        const QString path = m_server->content().filesDir() + '/' + name;
        if (!QFileInfo(path).isFile()) {
            showStatus(G("这个文件已经不在了。"));
            return;
        }
        startTransfer(m_server->config().sz, {QStringLiteral("-b"), QStringLiteral("-q"), path},
                      m_server->content().filesDir(),
                      G("以 ZModem 传送 ") + name.toLocal8Bit() + " ("
                          + QByteArray::number(QFileInfo(path).size())
                          + G(" 字节)。按 Ctrl-X 五次可以取消。"));
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------- reading

void Session::openText(const QByteArray &text)
{
    m_lines.clear();
    const QList<QByteArray> raw = text.split('\n');
    const qsizetype n = text.endsWith('\n') ? raw.size() - 1 : raw.size();
    for (qsizetype i = 0; i < n; ++i)
        for (const QByteArray &piece : wrapLine(cleanLine(raw[i]), width() - 1))
            m_lines << piece;
    if (m_lines.isEmpty())
        m_lines << QByteArray();
    m_first = 0;
    m_pageFollows = false;
    enter(Screen::Reader);
}

void Session::openArticle(int index)
{
    const QList<Entry> &list = m_server->content().articles(m_board);
    if (index < 0 || index >= list.size()) {
        openArticles(m_board, index);
        return;
    }
    const QByteArray text = m_server->content().readArticle(m_board, list[index].file);
    if (text.isEmpty()) {
        openArticles(m_board, index);
        showStatus(G("这篇文章已经不在了。"));
        return;
    }
    m_readingMail = false;
    m_readIndex = index;
    m_cursor = index;
    openText(text);
}

void Session::openMail(int index)
{
    if (index < 0 || index >= m_mailList.size()) {
        openMailList();
        return;
    }
    const QByteArray text = m_server->content().readMail(m_user, m_mailList[index].file);
    if (m_mailList[index].unread) {
        m_mailList[index].unread = false;
        m_mailList[index].file.replace(QStringLiteral(".new"), QStringLiteral(".txt"));
    }
    if (text.isEmpty()) {
        openMailList(index);
        showStatus(G("这封信已经不在了。"));
        return;
    }
    m_readingMail = true;
    m_readIndex = index;
    openText(text);
}

void Session::keyReader(const KeyEvent &key)
{
    const int per = height() - 1;
    const int n = int(m_lines.size());
    const bool atEnd = m_first + per >= n;
    const auto page = [this](int first, bool follows) {
        m_first = std::max(0, first);
        m_pageFollows = follows;
        invalidate();
    };
    const bool next = key.key == Key::PageDown || key.key == Key::Right
        || key.key == Key::Enter || key.isChar(' ') || key.isChar('f') || key.isChar(ctrl('F'));
    const bool back = key.key == Key::Left || key.isChar('q') || key.isChar('Q');
    if (!atEnd) {
        if (next)
            page(m_first + per - 1, true);
        else if (key.key == Key::Down || key.isChar('j'))
            page(m_first + 1, false);
        else if (key.key == Key::Up || key.isChar('k'))
            page(m_first - 1, false);
        else if (key.key == Key::PageUp || key.isChar('b') || key.isChar(ctrl('B')))
            page(m_first - (per - 1), false);
        else if (key.key == Key::Home)
            page(0, false);
        else if (key.key == Key::End || key.isChar('e') || key.isChar('$'))
            page(n - per, false);
        else if (back)
            leaveReader();
        return;
    }
    if (key.key == Key::PageUp || key.isChar('b') || key.isChar(ctrl('B'))) {
        page(m_first - (per - 1), false);
        return;
    }
    if (key.key == Key::Home) {
        page(0, false);
        return;
    }
    if (m_readingMail) {
        const Entry mail = m_mailList.value(m_readIndex);
        if (key.isChar('r') || key.isChar('R')) {
            const QByteArray to = mail.author.compare("sysop", Qt::CaseInsensitive) == 0
                ? QByteArray("SYSOP")
                : QByteArray("guest");
            startMail(to, mail.title.startsWith("Re: ") ? mail.title : "Re: " + mail.title);
        } else if (key.isChar('d') || key.isChar('D')) {
            startPrompt(Prompt::DeleteMail, 0, G("确定删除这封信吗? (Y/N) [N]: "));
        } else if (next || back || key.key == Key::Down || key.isChar('g') || key.isChar('G')) {
            leaveReader();
        }
        return;
    }
    const int count = int(m_server->content().articles(m_board).size());
    if (next || key.key == Key::Down || key.isChar('n')) {
        if (m_readIndex + 1 < count)
            openArticle(m_readIndex + 1);
        else
            leaveReader();
    } else if (key.key == Key::Up || key.isChar('p')) {
        if (m_readIndex > 0)
            openArticle(m_readIndex - 1);
        else
            leaveReader();
    } else if (key.isChar('r') || key.isChar('R')) {
        const Entry e = m_server->content().articles(m_board).value(m_readIndex);
        startPost(e.title.startsWith("Re: ") ? e.title : "Re: " + e.title);
    } else if (back || key.isChar('e')) {
        leaveReader();
    }
}

void Session::leaveReader()
{
    if (!m_readingMail) {
        openArticles(m_board, m_readIndex);
    } else if (m_newMailOnly) {
        nextUnreadMail(m_readIndex + 1);
    } else {
        openMailList(m_readIndex);
    }
}

void Session::nextUnreadMail(int from)
{
    for (int i = std::max(0, from); i < m_mailList.size(); ++i) {
        if (m_mailList[i].unread) {
            m_readIndex = i;
            enter(Screen::MailAsk);
            return;
        }
    }
    m_newMailOnly = false;
    openMailMenu();
    showStatus(G("您没有新信件了。"));
}

void Session::keyMailAsk(const KeyEvent &key)
{
    if (key.key == Key::Enter || yes(key))
        openMail(m_readIndex);
    else if (key.isChar('n') || key.isChar('N'))
        nextUnreadMail(m_readIndex + 1);
    else if (key.isChar('q') || key.isChar('Q') || key.key == Key::Left)
        openMailMenu();
}

// ---------------------------------------------------------------- writing

void Session::startPost(const QByteArray &title)
{
    m_composingMail = false;
    m_title = title;
    m_input = LineInput{};
    m_input.max = TitleLength;
    enter(Screen::PostTitle);
}

void Session::startMail(const QByteArray &to, const QByteArray &title)
{
    m_composingMail = true;
    m_title = title;
    m_mailTo = to;
    m_input = LineInput{};
    m_input.max = to.isEmpty() ? UserIdLength : TitleLength;
    enter(to.isEmpty() ? Screen::MailTo : Screen::PostTitle);
}

void Session::keyMailTo(const KeyEvent &key)
{
    bool done = false;
    send(m_input.apply(key, done));
    if (!done)
        return;
    const QByteArray id = m_input.text.trimmed().toLower();
    if (id.isEmpty()) {
        openMailMenu();
        return;
    }
    if (id != "guest" && id != "sysop") {
        openMailMenu();
        showStatus(G("本站没有这个使用者。"));
        return;
    }
    startMail(id == "sysop" ? QByteArray("SYSOP") : QByteArray("guest"), m_title);
}

void Session::keyPostTitle(const KeyEvent &key)
{
    bool done = false;
    send(m_input.apply(key, done));
    if (!done)
        return;
    const QByteArray typed = cleanLine(m_input.text).trimmed();
    if (!typed.isEmpty())
        m_title = typed;
    if (m_title.isEmpty()) {
        cancelComposition();
        return;
    }
    if (m_composingMail)
        startEditor();
    else
        enter(Screen::PostReady);
}

void Session::keyPostReady(const KeyEvent &key)
{
    if (key.key == Key::Enter) {
        startEditor();
    } else if (key.isChar('t') || key.isChar('T')) {
        startPost({});
    } else if (key.isChar('q') || key.isChar('Q') || key.key == Key::Left) {
        cancelComposition();
    }
}

void Session::startEditor()
{
    m_editor = std::make_unique<TextEditor>(m_server->config().maxPostBytes, width() - 2);
    m_editor->setPageHeight(height() - 2);
    m_editorTop = 0;
    m_editorChange = TextEditor::Change::None;
    enter(Screen::Editor);
}

void Session::keyEditor(const KeyEvent &key)
{
    if (key.isChar(ctrl('Q'))) {
        enter(Screen::EditorHelp);
        return;
    }
    if (key.isChar(ctrl('W')) || key.isChar(ctrl('X'))) {
        enter(Screen::PostMode);
        return;
    }
    const TextEditor::Change change = m_editor->apply(key);
    if (change == TextEditor::Change::All || m_editorChange == TextEditor::Change::None)
        m_editorChange = change;
}

void Session::keyPostMode(const KeyEvent &key)
{
    if (key.key == Key::Enter || (!m_composingMail && (key.isChar('l') || key.isChar('L')))
        || key.isChar('s') || key.isChar('S')) {
        if (m_composingMail)
            finishMail();
        else
            finishPost();
    } else if (key.isChar('a') || key.isChar('A')) {
        cancelComposition();
    } else if (key.isChar('t') || key.isChar('T')) {
        startPrompt(Prompt::Title, TitleLength, G("新标题: "));
    } else if (key.isChar('e') || key.isChar('E')) {
        m_editorChange = TextEditor::Change::None;
        enter(Screen::Editor);
    }
}

void Session::cancelComposition()
{
    m_editor.reset();
    if (m_composingMail)
        openMailMenu();
    else
        openArticles(m_board, m_cursor);
    showStatus(G("取消..."));
}

void Session::finishPost()
{
    QString error;
    const int index = m_server->content().post(m_board, m_user, G("游客"), m_title,
                                               cleanText(m_editor->text()), peerAddress(), &error);
    m_editor.reset();
    openArticles(m_board, index >= 0 ? index : m_cursor);
    if (index < 0)
        showStatus(G("发表失败: ") + G(error));
}

void Session::finishMail()
{
    QString error;
    const bool sent = m_server->content().sendMail(m_mailTo, m_user, G("游客"), m_title,
                                                   cleanText(m_editor->text()), peerAddress(),
                                                   &error);
    m_editor.reset();
    openMailMenu();
    if (!sent) {
        showStatus(G("寄信失败: ") + G(error));
        return;
    }
    showStatus(G("信件已寄给 ") + m_mailTo + G("。"));
    m_server->mailDelivered(m_mailTo);
}

// ---------------------------------------------------------------- prompts and messages

void Session::startPrompt(Prompt prompt, int max, const QByteArray &question)
{
    m_prompt = prompt;
    m_question = question;
    m_input = LineInput{};
    m_input.max = max;
    send(bottomLine(question));
}

void Session::keyPrompt(const KeyEvent &key)
{
    if (m_input.max == 0) { // a yes-or-no question: one key answers
        promptDone(yes(key));
        return;
    }
    bool done = false;
    send(m_input.apply(key, done));
    if (done)
        promptDone(false);
}

void Session::promptDone(bool yesAnswer)
{
    const Prompt prompt = m_prompt;
    const QByteArray text = m_input.text.trimmed();
    m_prompt = Prompt::None;
    invalidate();
    switch (prompt) {
    case Prompt::Message: {
        if (text.isEmpty())
            break;
        const int n = m_server->broadcast(this, text);
        m_status = n ? G("讯息已送给 ") + QByteArray::number(n) + G(" 位使用者。")
                     : G("目前没有其他使用者在线，讯息没有送出。");
        break;
    }
    case Prompt::Goodbye:
        if (yesAnswer)
            close(G("谢谢光临【 ") + ContentStore::stationName() + G(" 】，欢迎再来！") + Eol);
        break;
    case Prompt::DeleteMail:
        if (yesAnswer && m_readIndex >= 0 && m_readIndex < m_mailList.size()) {
            m_server->content().deleteMail(m_user, m_mailList[m_readIndex].file);
            openMailList(m_readIndex);
            m_status = G("信件已删除。");
        }
        break;
    case Prompt::Title:
        if (!cleanLine(text).isEmpty())
            m_title = cleanLine(text);
        break;
    case Prompt::None: break;
    }
}

void Session::deliverMessage(int fromSession, const QByteArray &fromName, const QByteArray &text)
{
    if (!loggedIn() || m_messages.size() >= MaxQueuedMessages)
        return;
    m_messages << Message{fromSession, fromName, cleanLine(text)};
    if (m_messageShown || m_screen == Screen::Transfer || m_screen == Screen::TransferDone)
        return;
    m_messageShown = true;
    send(messageLine());
    flush();
}

void Session::keyMessage(const KeyEvent &key)
{
    if (m_replying) {
        bool done = false;
        send(m_input.apply(key, done));
        if (!done)
            return;
        const Message &m = m_messages.first();
        if (!m_input.text.trimmed().isEmpty() && m.from > 0)
            m_server->sendMessage(this, m.from, m_input.text.trimmed());
        m_replying = false;
    } else if (key.isChar(ctrl('Z'))) {
        m_replying = true;
        m_input = LineInput{};
        m_input.max = MessageLength;
        send(messageLine());
        return;
    }
    m_messages.removeFirst();
    if (!m_messages.isEmpty()) {
        send(messageLine());
        return;
    }
    m_messageShown = false;
    invalidate();
}

void Session::mailArrived()
{
    if (!loggedIn())
        return;
    m_titleDirty = true;
    flush();
}

void Session::requestGreeting()
{
    if (m_greeting.isActive()) {
        showStatus(G("站长正在写信，请稍候。"));
        return;
    }
    const int delay = m_server->config().greetingDelayMs;
    showStatus(G("站长会在 ") + QByteArray::number((delay + 999) / 1000)
               + G(" 秒后给您发来一条讯息和一封信。"));
    m_greeting.start(delay);
}

// ---------------------------------------------------------------- ZModem

void Session::startTransfer(const QString &program, const QStringList &arguments,
                            const QString &workDir, const QByteArray &intro)
{
    m_transfer = std::make_unique<PtyTransfer>();
    m_transferTail.clear();
    connect(m_transfer.get(), &PtyTransfer::output, this, [this](const QByteArray &data) {
        m_socket->write(TelnetCodec::escape(data));
        m_transferTail = (m_transferTail + data).right(8);
        m_transferActivity.restart();
        if (m_socket->bytesToWrite() > PauseTransferOutput)
            m_transfer->setReading(false);
    });
    connect(m_transfer.get(), &PtyTransfer::finished, this, &Session::transferFinished);
    m_lastTransferWasUpload = !m_uploadDir.isEmpty();
    m_screen = Screen::Transfer;
    m_redraw = false;
    m_out.clear();
    m_socket->write(TelnetCodec::escape("\x1b[m" + Cls + intro + Eol));
    QString error;
    if (!m_transfer->start(program, arguments, workDir, &error)) {
        m_transfer.reset();
        m_screen = Screen::TransferDone;
        m_quietDone = true;
        m_transferReport = G("无法开始传送: ") + G(error);
        invalidate();
        return;
    }
    m_transferActivity.start();
    m_transferWatch.start();
}

void Session::transferQuietCheck()
{
    const ServerConfig &config = m_server->config();
    if (m_screen == Screen::Transfer && m_transfer) {
        if (m_transferActivity.elapsed() > qint64(config.transferTimeoutSecs) * 1000) {
            m_transfer->kill();
        } else if (!m_uploadDir.isEmpty()) {
            qint64 total = 0;
            QDirIterator it(m_uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
            if (total > config.maxUploadBytes)
                m_transfer->kill();
        }
        return;
    }
    if (m_screen != Screen::TransferDone || m_quietDone)
        return;
    if (m_quietSince.elapsed() >= config.quietAfterTransferMs
        || m_sinceTransfer.elapsed() >= MaxQuietWaitMs) {
        m_transferWatch.stop();
        m_quietDone = true;
        m_keys = KeyDecoder();
        invalidate();
        flush();
        if (!m_messages.isEmpty() && !m_messageShown) {
            m_messageShown = true;
            send(messageLine());
            flush();
        }
    }
}

void Session::transferFinished(int exitCode, bool normalExit)
{
    const bool ok = normalExit && exitCode == 0;
    // sz writes the "OO" that ends a ZModem session and at once flushes its
    // terminal, which throws those two bytes away before they can be read.
    // The receiver waits for them, so they are sent on its behalf.
    if (ok && !m_lastTransferWasUpload && !m_transferTail.endsWith("OO"))
        m_socket->write("OO");
    m_transferReport = ok ? G("传送完成。")
                          : G("传送没有完成 (代码 ") + QByteArray::number(exitCode) + ")。";
    if (!m_uploadDir.isEmpty()) {
        m_transferReport += Eol + collectUploads();
        QDir(m_uploadDir).removeRecursively();
        m_uploadDir.clear();
    }
    // The program's end is noticed inside its own signal: let it unwind
    // before the object goes.
    m_transfer.release()->deleteLater();
    m_screen = Screen::TransferDone;
    m_quietDone = false;
    m_quietSince.start();
    m_sinceTransfer.start();
    if (!m_transferWatch.isActive())
        m_transferWatch.start();
}

QByteArray Session::collectUploads()
{
    const QString target = m_server->content().uploadsDir();
    QList<QFileInfo> received;
    qint64 total = 0;
    QDirIterator it(m_uploadDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        received << it.fileInfo();
        total += it.fileInfo().size();
    }
    // The size is watched while the transfer runs; a fast one can still end
    // between two looks.
    if (total > m_server->config().maxUploadBytes)
        return G("文件超过上传限制，没有保存。");
    QByteArray report;
    int count = 0;
    for (const QFileInfo &info : received) {
        QString name = info.fileName();
        if (name.startsWith('.'))
            name.prepend('_');
        QString dest = target + '/' + name;
        for (int n = 1; QFileInfo::exists(dest); ++n)
            dest = target + '/' + name + '.' + QString::number(n);
        if (!QFile::rename(info.filePath(), dest))
            continue;
        ++count;
        report += Eol + "  " + QFileInfo(dest).fileName().toLocal8Bit() + " ("
            + QByteArray::number(info.size()) + G(" 字节)");
    }
    return (count ? G("收到的文件:") : G("没有收到文件。")) + report;
}

} // namespace trevant::demobbs
