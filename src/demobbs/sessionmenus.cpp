// Session: the menus and the lists (boards, articles, mail, files), and the
// system information page.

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

// An invalid date gives six spaces, the same width as "Jan  5", so the columns after it stay lined
// up.
QByteArray shortDate(const QDate &d)
{
    if (!d.isValid())
        return "      ";
    return QByteArray(Months[d.month() - 1]) + ' ' + justified(d.day(), 2);
}

// This upper-cases ASCII letters only. Every other byte, including GBK bytes, passes through
// unchanged.
char upper(unsigned char c)
{
    return char(c >= 'a' && c <= 'z' ? c - 32 : c);
}

} // namespace

// The menu is rebuilt on every visit. cursorKey puts the cursor back on the item the user came
// from; for example, leaving the mail menu passes 'M'. A key that matches nothing leaves the
// cursor on the first item.
void Session::openMainMenu(char cursorKey)
{
    menu = {
        {'E', "分类讨论区"_gbk},
        {'A', "所有讨论区"_gbk},
        {'M', "处理信笺"_gbk},
        {'W', "送讯息给在线使用者"_gbk},
        {'N', "请站长来信 (讯息与信件的演示)"_gbk},
        {'D', "下载文件 (ZModem)"_gbk},
        {'U', "上传文件 (ZModem)"_gbk},
        {'C', "系统资讯"_gbk},
        {'G', "离开本站"_gbk},
    };
    cursor = 0;
    for (int i = 0; i < menu.size(); ++i)
        if (menu[i].key == cursorKey)
            cursor = i;
    enter(Screen::MainMenu);
}

void Session::openCategories()
{
    // Each category is keyed by the upper-cased first byte of its key, and 'E' is added last to go
    // back.
    menu.clear();
    for (const Category &c : server->content().categories())
        menu << MenuItem{upper(c.key[0]), c.name + " - [" + c.tag + ']'};
    menu << MenuItem{'E', "回到主选单"_gbk};
    cursor = 0;
    // The cursor lands on the current category's item. With no current category, the compare is
    // against 0, which no item key equals here, so the cursor stays on the first item.
    for (int i = 0; i < menu.size(); ++i)
        if (menu[i].key == upper(category.isEmpty() ? 0 : category[0]))
            cursor = i;
    enter(Screen::Categories);
}

void Session::openMailMenu()
{
    menu = {
        {'N', "览阅新信笺"_gbk},
        {'R', "览阅全部信笺"_gbk},
        {'S', "寄信"_gbk},
        {'E', "回到主选单"_gbk},
    };
    cursor = 0;
    enter(Screen::MailMenu);
}

void Session::keyMenu(const KeyEvent &key)
{
    const int n = int(menu.size());
    switch (key.key) {
    // Up and Down wrap around. With 9 items, Up from 0 gives (0+9-1)%9 = 8, the last item.
    case Key::Up: cursor = (cursor + n - 1) % n; return;
    case Key::Down: cursor = (cursor + 1) % n; return;
    case Key::Home: cursor = 0; return;
    case Key::End: cursor = n - 1; return;
    case Key::Enter:
    case Key::Right: chooseMenuItem(menu[cursor].key); return;
    case Key::Left:
        if (screen == Screen::MainMenu)
            cursor = n - 1; // onto "离开本站", as BBS main menus do
        else
            chooseMenuItem('E');
        return;
    case Key::Char:
        // A letter only moves the cursor to its item; Enter opens it, as
        // the family's menus do (a click on a menu row types both).
        for (int i = 0; i < n; ++i)
            if (menu[i].key == upper(key.ch))
                cursor = i;
        return;
    default: return;
    }
}

// The current screen decides what a key means. Categories and the mail menu are handled first, and
// everything else falls through to the main-menu switch.
void Session::chooseMenuItem(char key)
{
    const ServerConfig &config = server->config();
    if (screen == Screen::Categories) {
        if (key == 'E')
            openMainMenu('E');
        else
            openBoards(QByteArray(1, key));
        return;
    }
    if (screen == Screen::MailMenu) {
        switch (key) {
        case 'N':
            newMailOnly = true;
            mailList = server->content().mails(user);
            // New mail only: the whole mailbox is loaded, then newMailOnly makes reading start at
            // the first unread letter from index 0.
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
        startPrompt(Prompt::Message, MessageLength, "送讯息给所有在线使用者 (Enter 取消): "_gbk);
        break;
    case 'N': requestGreeting(); break;
    case 'D':
        if (config.sz.isEmpty())
            showStatus("本机没有 sz 程序 (lrzsz)，不能用 ZModem 传送文件。"_gbk);
        else
            openFiles();
        break;
    case 'U': {
        if (config.rz.isEmpty()) {
            showStatus("本机没有 rz 程序 (lrzsz)，不能用 ZModem 传送文件。"_gbk);
            break;
        }
        // The upload goes into a new hidden folder under the uploads directory; QTemporaryDir
        // replaces the XXXXXX with a unique suffix.
        QTemporaryDir incoming(server->content().uploadsDir() + QStringLiteral("/.incoming-XXXXXX"));
        if (!incoming.isValid()) {
            showStatus("无法准备上传目录。"_gbk);
            break;
        }
        // Without this, the directory would be deleted when incoming goes out of scope at the end
        // of this case block, before rz could write into it.
        incoming.setAutoRemove(false);
        uploadDir = incoming.path();
        // -R: restricted, no paths outside the folder; -E: a second file of
        // the same name is renamed, not overwritten.
        startTransfer(config.rz, {QStringLiteral("-b"), QStringLiteral("-q"), QStringLiteral("-R"),
                                  QStringLiteral("-E")},
                      uploadDir,
                      "请用 ZModem 把文件传给本站 (最大 "_gbk
                          + QByteArray::number(config.maxUploadBytes / (1024 * 1024))
                          + " MB)。按 Ctrl-X 五次可以取消。"_gbk);
        break;
    }
    case 'C': enter(Screen::SysInfo); break;
    case 'G':
        startPrompt(Prompt::Goodbye, 0,
                    "您确定要离开【 "_gbk + ContentStore::stationName() + " 】吗? (Y/N) [N]: "_gbk);
        break;
    }
}

void Session::openBoards(const QByteArray &categoryKey)
{
    // An empty key lists every board, which is the main menu's 'A'. The key is remembered so Left
    // from the board list knows whether to go back to the categories or to the main menu.
    category = categoryKey;
    boardList = categoryKey.isEmpty() ? server->content().boards()
                                        : server->content().boardsIn(categoryKey);
    cursor = 0;
    for (int i = 0; i < boardList.size(); ++i)
        if (boardList[i].name == board)
            cursor = i;
    enter(Screen::Boards);
}

void Session::openArticles(const QByteArray &boardName, int at)
{
    board = boardName;
    const int count = int(server->content().articles(board).size());
    // A board opens on its newest article, as on BBS systems.
    cursor = at >= 0 ? std::min(at, std::max(0, count - 1)) : std::max(0, count - 1);
    enter(Screen::Articles);
}

void Session::openMailList(int at)
{
    mailList = server->content().mails(user);
    const int count = int(mailList.size());
    // Unlike a board, the mail list opens at its first entry. It also leaves new-only mode.
    cursor = at >= 0 ? std::min(at, std::max(0, count - 1)) : 0;
    newMailOnly = false;
    enter(Screen::MailList);
}

void Session::openFiles(int at)
{
    fileList = server->content().downloadFiles();
    // The position is clamped to the list. An empty file list gives std::clamp(at, 0, 0), which is
    // 0.
    cursor = std::clamp(at, 0, std::max(0, int(fileList.size()) - 1));
    enter(Screen::Files);
}

int Session::listCount() const
{
    switch (screen) {
    case Screen::Boards: return int(boardList.size());
    // Articles are counted from the content store each time instead of from a saved list.
    case Screen::Articles: return int(server->content().articles(board).size());
    case Screen::MailList: return int(mailList.size());
    case Screen::Files: return int(fileList.size());
    default: return 0;
    }
}

void Session::moveCursor(int to)
{
    const int count = listCount();
    // Every list move goes through this clamp. For example, with 25 items, PageUp from 3 with 20
    // rows asks for -17 and gets 0. An empty list keeps the cursor at 0.
    cursor = count ? std::clamp(to, 0, count - 1) : 0;
}

void Session::keyList(const KeyEvent &key)
{
    const int per = listRows();
    switch (key.key) {
    case Key::Up: moveCursor(cursor - 1); return;
    case Key::Down: moveCursor(cursor + 1); return;
    case Key::PageUp: moveCursor(cursor - per); return;
    case Key::PageDown: moveCursor(cursor + per); return;
    case Key::Home: moveCursor(0); return;
    case Key::End: moveCursor(listCount() - 1); return;
    case Key::Enter:
    case Key::Right: chooseListItem(); return;
    // Left, like 'e' and 'q' below, breaks out of this switch into the back-one-level switch after
    // it. Every other key returns.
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
        if (screen == Screen::Articles && key.ch == ctrl('P')) {
            startPost({});
            return;
        }
        // The letter is remembered in readIndex before the confirmation prompt, which then knows
        // which mail to delete. An empty list ignores the key.
        if (screen == Screen::MailList && key.isLetter('d') && listCount()) {
            readIndex = cursor;
            startPrompt(Prompt::DeleteMail, 0, "确定删除这封信吗? (Y/N) [N]: "_gbk);
            return;
        }
        if (screen == Screen::MailList && key.isLetter('s')) {
            startMail({}, {});
            return;
        }
        if (key.isChar('e') || key.isChar('q'))
            break;
        return;
    default: return;
    }
    // Back one level.
    switch (screen) {
    case Screen::Boards:
        // If the board list was opened from a category, Left goes back to the categories.
        // Otherwise it goes to the main menu with the cursor on 'A'.
        if (category.isEmpty())
            openMainMenu('A');
        else
            openCategories();
        break;
    // Going back reopens the same category's board list, and openBoards puts the cursor on the
    // board just left.
    case Screen::Articles: openBoards(category); break;
    case Screen::MailList: openMailMenu(); break;
    case Screen::Files: openMainMenu('D'); break;
    default: break;
    }
}

void Session::chooseListItem()
{
    // On an empty list, Enter and Right do nothing.
    if (!listCount())
        return;
    switch (screen) {
    case Screen::Boards: openArticles(boardList[cursor].name); break;
    case Screen::Articles: openArticle(cursor); break;
    case Screen::MailList: openMail(cursor); break;
    case Screen::Files: {
        const QString name = fileList[cursor];
        const QString path = server->content().filesDir() + '/' + name;
        // The file list was read when the screen opened, so the file is checked again before sz is
        // started on its full path.
        if (!QFileInfo(path).isFile()) {
            showStatus("这个文件已经不在了。"_gbk);
            return;
        }
        startTransfer(server->config().sz, {QStringLiteral("-b"), QStringLiteral("-q"), path},
                      server->content().filesDir(),
                      "以 ZModem 传送 "_gbk + toGbk(name) + " ("
                          + QByteArray::number(QFileInfo(path).size())
                          + " 字节)。按 Ctrl-X 五次可以取消。"_gbk);
        break;
    }
    default: break;
    }
}

int Session::menuRow(int index) const
{
    // The menu starts at row 9 if it fits above the footer, but never above row 2. For example, 9
    // items on 24 rows gives min(9, 13) = 9, while on 15 rows it gives 4.
    const int first = std::min(9, height() - 2 - int(menu.size()));
    return std::max(2, first) + index;
}

QByteArray Session::menuScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {});
    // The welcome text uses rows 2 to 5, so it is drawn only when the items start at row 8 or
    // lower and cannot overlap it.
    if (menuRow(0) >= 8) {
        s += moveTo(2) + "      \x1b[1;33m" + "★ 欢迎光临 "_gbk + ContentStore::stationName()
            + " ★"_gbk + "\x1b[m";
        s += moveTo(4) + "      \x1b[36m" + "这是一个在您电脑上运行的小小 BBS，内容都在普通文件里。"_gbk
            + "\x1b[m";
        s += moveTo(5) + "      \x1b[36m" + "用方向键或字母选择，Enter 进入，← 返回。"_gbk + "\x1b[m";
    }
    for (int i = 0; i < menu.size(); ++i) {
        const MenuItem &item = menu[i];
        s += moveTo(menuRow(i)) + (i == cursor ? "     > " : "       ") + item.key + ") "
            + item.label;
    }
    s += moveTo(height() - 1) + footer();
    s += moveTo(menuRow(cursor), 6);
    return s;
}

void Session::updateMenuCursor()
{
    // A move on the same screen rewrites only the marker: a space where the '>' was, then a '>' on
    // the new row. A drawnCursor outside the menu skips the erase.
    if (drawnCursor == cursor)
        return;
    if (drawnCursor >= 0 && drawnCursor < menu.size())
        send(moveTo(menuRow(drawnCursor), 5) + ' ');
    send(moveTo(menuRow(cursor), 5) + '>');
    drawnCursor = cursor;
}

QByteArray Session::listScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {}) + "\x1b[m" + Eol;
    const auto key = [](const QByteArray &k) { return "[\x1b[1;32m" + k + "\x1b[m]"; };
    int online = server ? server->onlineCount() : 0;
    // The header row names the columns of listRow().
    const auto header = [this](const QByteArray &left, const QByteArray &right = {}) {
        return "\x1b[1;37;44m" + padTo(left, width() - 1 - displayWidth(right)) + right + "\x1b[m";
    };
    switch (screen) {
    case Screen::Boards:
        s += " 主选单"_gbk + key("←,e"_gbk) + " 阅读"_gbk + key("→,Rtn"_gbk) + " 选择"_gbk
            + key("↑,↓"_gbk) + " 翻页"_gbk + key("PgUp,PgDn") + Eol;
        s += header(padTo("  编号"_gbk, 10) + padTo("讨论区名称"_gbk, 20) + padTo("类别"_gbk, 7)
                    + padTo("中  文  叙  述"_gbk, 23) + padTo("版  主"_gbk, 12) + "在线"_gbk);
        break;
    case Screen::Articles:
        s += " 离开"_gbk + key("←,e"_gbk) + " 选择"_gbk + key("↑,↓"_gbk) + " 阅读"_gbk
            + key("→,Rtn"_gbk) + " 发文章"_gbk + key("Ctrl-P") + " 翻页"_gbk + key("PgUp,PgDn") + Eol;
        s += header(padTo("  编号"_gbk, 9) + padTo("刊 登 者"_gbk, 13) + padTo("日  期"_gbk, 8)
                        + "标  题"_gbk,
                    "在线:"_gbk + QByteArray::number(online) + "  [一般模式] "_gbk);
        break;
    case Screen::MailList:
        s += " 离开"_gbk + key("←,e"_gbk) + " 选择"_gbk + key("↑,↓"_gbk) + " 阅读"_gbk
            + key("→,Rtn"_gbk) + " 删除"_gbk + key("d") + " 寄信"_gbk + key("s") + Eol;
        s += header(padTo("  编号"_gbk, 9) + padTo("发 信 者"_gbk, 13) + padTo("日  期"_gbk, 8)
                    + "标  题"_gbk);
        break;
    case Screen::Files:
        s += " 离开"_gbk + key("←,e"_gbk) + " 选择"_gbk + key("↑,↓"_gbk) + " 以 ZModem 下载"_gbk
            + key("→,Rtn"_gbk) + Eol;
        s += header(padTo("  编号"_gbk, 9) + padTo("文件名"_gbk, 33) + "      大小"_gbk);
        break;
    default: break;
    }
    const int count = listCount();
    const int per = listRows();
    // Only the page holding the cursor is drawn. With 20 rows and the cursor at 45, that is page
    // 2: items 40 to 59, with the cursor on the sixth row.
    const int page = count ? cursor / per : 0;
    if (count == 0) {
        const QByteArray empty = screen == Screen::Articles
            ? "本讨论区还没有文章，按 Ctrl-P 发表第一篇。"_gbk
            : screen == Screen::MailList ? "您的信箱是空的。"_gbk : "这里还没有东西。"_gbk;
        s += moveTo(listRow0()) + "       " + empty;
    }
    for (int i = page * per; i < count && i < (page + 1) * per; ++i)
        s += moveTo(listRow0() + i % per) + listRow(i);
    s += moveTo(height() - 1) + footer();
    s += moveTo(listRow0() + (count ? cursor % per : 0), 1);
    return s;
}

void Session::updateListCursor()
{
    if (drawnCursor == cursor)
        return;
    const int per = listRows();
    // Nothing drawn yet, or a move onto another page, such as 19 to 20 with 20 rows, needs a full
    // redraw. Pending output is dropped first.
    if (drawnCursor < 0 || drawnCursor / per != cursor / per) {
        // Another page of the list: drawn whole.
        out.clear();
        drawScreen();
        return;
    }
    send(moveTo(listRow0() + drawnCursor % per) + ' ');
    send(moveTo(listRow0() + cursor % per) + '>');
    drawnCursor = cursor;
}

QByteArray Session::listRow(int i) const
{
    // Each row is the marker, then the 1-based number right-aligned in 5 columns. fitWidth cuts
    // the row to width-1, and the trailing reset stops its colours from running into the next
    // line.
    QByteArray row = QByteArray(1, i == cursor ? '>' : ' ') + justified(i + 1, 5);
    const int w = width() - 1;
    switch (screen) {
    case Screen::Boards: {
        const Board &b = boardList[i];
        row += "  ◆ "_gbk + padTo(b.name, 20) + '[' + padTo(b.cls, 4) + "] " + padTo(b.title, 22)
            + ' ' + padTo(b.manager, 12) + justified(0, 4);
        break;
    }
    case Screen::Articles: {
        const Entry &e = server->content().articles(board)[i];
        row += "   " + padTo(e.author, 12) + " \x1b[1;31m" + shortDate(e.date) + "\x1b[m  "
            + (e.title.startsWith("Re: ") ? QByteArray() : "◆ "_gbk) + e.title;
        break;
    }
    case Screen::MailList: {
        const Entry &e = mailList[i];
        row += (e.unread ? " \x1b[1;33mN\x1b[m " : "   ") + padTo(e.author, 12) + ' '
            + shortDate(e.date) + "  " + e.title;
        break;
    }
    case Screen::Files: {
        const QFileInfo info(server->content().filesDir() + '/' + fileList[i]);
        // The size is read from disk for each row that is drawn.
        row += "   " + padTo(toGbk(fileList[i]), 32) + ' ' + justified(info.size(), 10)
            + " 字节"_gbk;
        break;
    }
    default: break;
    }
    return fitWidth(row, w) + "\x1b[m";
}

QByteArray Session::sysInfoScreen() const
{
    const ServerConfig &c = server->config();
    const auto row = [](const QByteArray &label, const QByteArray &value) {
        return "  \x1b[1;32m" + label + "\x1b[m" + value + Eol;
    };
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {}) + Eol + Eol;
    s += row("终端类型: "_gbk, telnet.termType().isEmpty() ? "(未告知)"_gbk : telnet.termType());
    s += row("窗口大小: "_gbk, QByteArray::number(width()) + " x " + QByteArray::number(height()));
    s += row("在线人数: "_gbk, QByteArray::number(server->onlineCount()) + " / "
                               + QByteArray::number(c.maxConnections));
    // Sizes are shown in whole KB and MB by integer division. The ZModem line reports no transfers
    // if either sz or rz is missing, while the main menu checks each one separately.
    s += row("文章长度: "_gbk, "最多 "_gbk + QByteArray::number(c.maxPostBytes / 1024) + " KB, "
                                 + QByteArray::number(c.maxPostLines) + " 行"_gbk);
    s += row("ZModem:   "_gbk, c.sz.isEmpty() || c.rz.isEmpty()
                               ? "本机没有 sz/rz (lrzsz)，不能传送文件"_gbk
                               : "可以下载与上传，上传最大 "_gbk
                                   + QByteArray::number(c.maxUploadBytes / (1024 * 1024)) + " MB");
    s += Eol + "  按任意键回到主选单"_gbk;
    return s;
}

} // namespace trevant::demobbs
