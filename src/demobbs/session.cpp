#include "demobbs/session.h"

#include "demobbs/ptytransfer.h"
#include "demobbs/server.h"
#include "demobbs/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

namespace trevant::demobbs {

namespace {

constexpr qint64 PauseTransferOutput = 256 * 1024;
constexpr qint64 ResumeTransferOutput = 64 * 1024;
constexpr qsizetype MaxTransferBacklog = 1024 * 1024;
constexpr int MaxQuietWaitMs = 5000;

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
    if (key.isChar(ctrl('L'))) { // a redraw (clients send it to stay awake) keeps the message
        invalidate();
        return;
    }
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
    connect(m_transfer.get(), &PtyTransfer::drained, this, [this] {
        if (m_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &Session::onReadyRead);
    });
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
