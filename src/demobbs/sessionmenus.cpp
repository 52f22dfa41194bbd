// Session: the login screen, the menus and the lists (boards, articles,
// mail, files), and the system information page.

#include "demobbs/ptytransfer.h"
#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace trevant::demobbs {

namespace {

constexpr const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray shortDate(const QDate &d)
{
    if (!d.isValid())
        return "      ";
    return QByteArray(Months[d.month() - 1]) + ' ' + justified(d.day(), 2);
}

char upper(unsigned char c)
{
    return char(c >= 'a' && c <= 'z' ? c - 32 : c);
}

} // namespace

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
        if (m_screen == Screen::MailList && key.isLetter('d') && listCount()) {
            m_readIndex = m_cursor;
            startPrompt(Prompt::DeleteMail, 0, G("确定删除这封信吗? (Y/N) [N]: "));
            return;
        }
        if (m_screen == Screen::MailList && key.isLetter('s')) {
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

void Session::updateMenuCursor()
{
    if (m_drawnCursor == m_cursor)
        return;
    if (m_drawnCursor >= 0 && m_drawnCursor < m_menu.size())
        send(moveTo(menuRow(m_drawnCursor), 5) + ' ');
    send(moveTo(menuRow(m_cursor), 5) + '>');
    m_drawnCursor = m_cursor;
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

void Session::updateListCursor()
{
    if (m_drawnCursor == m_cursor)
        return;
    const int per = listRows();
    if (m_drawnCursor < 0 || m_drawnCursor / per != m_cursor / per) {
        // Another page of the list: drawn whole.
        m_out.clear();
        drawScreen();
        return;
    }
    send(moveTo(listRow0() + m_drawnCursor % per) + ' ');
    send(moveTo(listRow0() + m_cursor % per) + '>');
    m_drawnCursor = m_cursor;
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

} // namespace trevant::demobbs
