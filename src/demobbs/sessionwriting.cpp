// Session: writing posts and mail: the title, the full-screen editor with
// its help, and how to post.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

namespace trevant::demobbs {

namespace {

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
    } else if (key.isLetter('t')) {
        startPost({});
    } else if (key.isLetter('q') || key.key == Key::Left) {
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
    if (key.key == Key::Enter || (!m_composingMail && key.isLetter('l'))
        || key.isLetter('s')) {
        if (m_composingMail)
            finishMail();
        else
            finishPost();
    } else if (key.isLetter('a')) {
        cancelComposition();
    } else if (key.isLetter('t')) {
        startPrompt(Prompt::Title, TitleLength, G("新标题: "));
    } else if (key.isLetter('e')) {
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

QByteArray Session::postTitleScreen() const
{
    return postHeader() + moveTo(height() - 1) + G("标题: ") + m_input.text;
}

QByteArray Session::postReadyScreen() const
{
    return postHeader() + moveTo(height() - 1)
        + G("按 \x1b[1;32mEnter\x1b[m 开始编辑，\x1b[1;32mT\x1b[m 更改标题，\x1b[1;32mQ\x1b[m 放弃: ");
}

QByteArray Session::postModeScreen() const
{
    return Cls
        + (m_composingMail ? G("S.寄出, A.取消, T.更改标题 or E.再编辑? [S]: ")
                           : G("L.本站发表, S.转信, A.取消, T.更改标题 or E.再编辑? [L]: "));
}

QByteArray Session::mailToScreen() const
{
    return Cls + titleBar(G("寄信"), G("信箱 [") + m_user + ']') + moveTo(2)
        + G("本站的使用者: guest (所有游客共用一个信箱), SYSOP (站长)") + moveTo(4)
        + G("收信人: ") + m_input.text;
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

void Session::updateEditor()
{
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
        return;
    }
    if (m_editorChange == TextEditor::Change::Line)
        send(moveTo(row - m_editorTop) + editorLine(row) + "\x1b[K");
    m_editorChange = TextEditor::Change::None;
    send(moveTo(height() - 1) + editorStatus() + editorCursor());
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

} // namespace trevant::demobbs
