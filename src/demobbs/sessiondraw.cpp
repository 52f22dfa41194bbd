// The screens of a Session: drawing them whole, and bringing what the
// client shows up to date after small changes.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>

namespace trevant::demobbs {

namespace {

// Indexed with month() − 1, since QDate months run from 1 to 12.
constexpr const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray justified(qint64 n, int width)
{
    // For example, justified(7, 3) gives "  7". rightJustified is called without truncation, so
    // wider numbers keep all their digits.
    return QByteArray::number(n).rightJustified(width, ' ');
}

QByteArray shortDate(const QDate &d)
{
    // An invalid date gives six spaces, as wide as a real one such as "Jan  7".
    if (!d.isValid())
        return "      ";
    return QByteArray(Months[d.month() - 1]) + ' ' + justified(d.day(), 2);
}

} // namespace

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
    // Output is written straight to the socket, and the bound is checked afterwards, so the count
    // already includes this screen.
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
    // The bar's drawn position is recorded for updateScreen's incremental moves.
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
        // The title field sits on the bottom row, under the post header, followed by what has been
        // typed so far.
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
        // m_readIndex has to be a valid index into m_mailList when this screen is drawn.
        const Entry &m = m_mailList[m_readIndex];
        send(Cls + G("读取 ") + m.author + G(" 寄来的 '") + m.title + "' ?" + Eol
             + G("(Y)读取 (N)不读 (Q)离开 [Y]: "));
        break;
    }
    case Screen::MailTo:
        // MailTo has no case in titleBar's switch, so the left and right texts given here are the
        // ones shown.
        send(Cls + titleBar(G("寄信"), G("信箱 [") + m_user + ']') + moveTo(2)
             + G("本站的使用者: guest (所有游客共用一个信箱), SYSOP (站长)") + moveTo(4)
             + G("收信人: ") + m_input.text);
        break;
    case Screen::SysInfo: send(sysInfoScreen()); break;
    case Screen::TransferDone:
        // The report stays up until any key is pressed, which handleKey turns into a return to the
        // menu or the file list.
        send("\x1b[m" + Cls + m_transferReport + Eol + Eol + G("按任意键继续..."));
        break;
    case Screen::Transfer:
    case Screen::Closing: break;
    }
    // The bottom row comes last: an active prompt with its input, otherwise the status drawn with
    // the cursor saved.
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
        // Only the title bar is rewritten, with the cursor saved and restored, and not while the
        // message line covers the top row.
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
        // The old ">" at column 5 is blanked only if its index still falls inside the menu, then
        // the new one is drawn.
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
        // Within one page only the ">" moves; a move to another page, or a bar never drawn, clears
        // out and redraws the whole screen. For example, with 20 rows per page, 5→6 moves the bar
        // and 19→20 redraws.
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
        // The editor scrolls so the cursor row stays among the height − 1 text rows. For example,
        // height 24 gives 23 rows; with top 0 and row 25, top becomes 3.
        const int rows = height() - 1;
        const int row = m_editor->row();
        int top = m_editorTop;
        if (row < top)
            top = row;
        else if (row >= top + rows)
            top = row - rows + 1;
        // A scroll or a change to all lines redraws the whole editor. A change to one line
        // rewrites only that line and clears to its end, and the status row and cursor are always
        // sent again.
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
    // The menu starts at row 9 if there is room, otherwise as low as fits above the last two rows,
    // but never above row 2. For example, 8 items at height 24 start at row 9; at height 12 they
    // start at row 2.
    const int first = std::min(9, height() - 2 - int(m_menu.size()));
    return std::max(2, first) + index;
}

QByteArray Session::menuScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {});
    // The welcome text uses rows 2 to 5, so it is shown only when the menu starts at row 8 or
    // below.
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
    // The cursor is left just right of the ">" that updateScreen draws at column 5.
    s += moveTo(menuRow(m_cursor), 6);
    return s;
}

QByteArray Session::listScreen() const
{
    QByteArray s = "\x1b[m" + Cls + titleBar({}, {}) + "\x1b[m" + Eol;
    // key formats a key hint as green text in brackets.
    const auto key = [](const char *k) { return "[\x1b[1;32m" + G(k) + "\x1b[m]"; };
    int online = m_server ? m_server->onlineCount() : 0;
    // The header row names the columns of listRow().
    const auto header = [this](const QByteArray &left, const QByteArray &right = {}) {
        // The column names fill the header up to where right-aligned text ends the row at width −
        // 1.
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
    // Only the cursor's page is drawn. For example, with 20 rows per page and the cursor at 45,
    // the page is 2 and items 40–59 are shown.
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
    // The cursor is parked at column 1 of the selected row, or of the first row when the list is
    // empty.
    s += moveTo(listRow0() + (count ? m_cursor % per : 0), 1);
    return s;
}

QByteArray Session::listRow(int i) const
{
    // Each row starts with ">" or a space and a 1-based number right-aligned in 5 columns.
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
        // The articles are taken from the content store for each row, and i has to be in range.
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
        // The file's size is read from disk on every draw.
        const QFileInfo info(m_server->content().filesDir() + '/' + m_fileList[i]);
        row += "   " + padTo(m_fileList[i].toLocal8Bit(), 32) + ' ' + justified(info.size(), 10)
            + G(" 字节");
        break;
    }
    default: break;
    }
    // The row is cut to width − 1 columns and attributes are reset after it.
    return fitWidth(row, w) + "\x1b[m";
}

QByteArray Session::readerPage() const
{
    // The bottom row is kept for the status, so a page shows height − 1 lines.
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
        // The percent is computed in 64 bits. For example, 100 lines at height 24 gives last = 23
        // and 23%.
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
    // The header takes the last four rows but one: target line, title and signature, leaving the
    // bottom row for the prompt.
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
    // Rows past the end of the text show "~".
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
    // The cursor's screen row is its text row less m_editorTop.
    return moveTo(m_editor->row() - m_editorTop, m_editor->col());
}

QByteArray Session::editorScreen() const
{
    QByteArray s = "\x1b[m" + Cls;
    // height − 1 rows are drawn, starting at m_editorTop, and the status takes the bottom row.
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
    // This is integer division, so the default 64 × 1024 bytes shows as 64 KB.
    s += row("文章长度: ", G("最多 ") + QByteArray::number(c.maxPostBytes / 1024) + " KB");
    // File transfer shows as available only when both sz and rz are set.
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
    // While replying, the top row becomes the reply field, named after the sender of the first
    // queued message.
    if (m_replying) {
        const QByteArray ask = G("回讯息给 ") + m_messages.first().name + ": ";
        return moveTo(0) + "\x1b[0;1;44;37m\x1b[K" + ask + m_input.text;
    }
    const Message &m = m_messages.first();
    const QByteArray head = "\x1b[0;1;44;33m" + m.name + "\x1b[37m: ";
    const QByteArray tail = "\x1b[33m " + G("[^Z回, Enter离开]");
    // The body gets whatever columns the head and tail leave; a negative room is clamped to 0, so
    // the body is left out. The whole line is drawn between cursor save and restore.
    const int room = w - displayWidth(head) - displayWidth(tail);
    const QByteArray body = fitWidth(m.text, std::max(0, room));
    return "\x1b""7" + moveTo(0) + padTo(head + body + tail, w) + "\x1b[m" + "\x1b""8";
}

} // namespace trevant::demobbs
