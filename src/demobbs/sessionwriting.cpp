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
    // Each line is cleaned on its own and stripped of trailing spaces. A trailing newline leaves
    // an empty last piece, which join puts back, so the line count is kept.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines) {
        l = cleanLine(l);
        while (l.endsWith(' '))
            l.chop(1);
    }
    return lines.join('\n');
}

} // namespace

void Session::startPost(const QByteArray &postTitle)
{
    // The given title is only a default: keyPostTitle replaces it only when something is typed,
    // and an empty one from startPost({}) forces a new title.
    composingMail = false;
    title = postTitle;
    input = LineInput{};
    input.max = TitleLength;
    enter(Screen::PostTitle);
}

void Session::startMail(const QByteArray &to, const QByteArray &mailTitle)
{
    composingMail = true;
    title = mailTitle;
    mailTo = to;
    input = LineInput{};
    // With no recipient the user types a name first, limited to UserIdLength. keyMailTo then calls
    // startMail again with the resolved name and the same title.
    input.max = to.isEmpty() ? UserIdLength : TitleLength;
    enter(to.isEmpty() ? Screen::MailTo : Screen::PostTitle);
}

void Session::keyMailTo(const KeyEvent &key)
{
    bool done = false;
    send(input.apply(key, done));
    if (!done)
        return;
    const QByteArray typed = input.text.trimmed();
    if (typed.isEmpty()) {
        openMailMenu();
        return;
    }
    // userName gives the name as stored, or empty when no such account exists, and that stored
    // form becomes the recipient.
    const QByteArray to = server->content().userName(typed);
    if (to.isEmpty()) {
        openMailMenu();
        showStatus("本站没有这个使用者。"_gbk);
        return;
    }
    startMail(to, title);
}

void Session::keyPostTitle(const KeyEvent &key)
{
    bool done = false;
    send(input.apply(key, done));
    if (!done)
        return;
    // Blank input keeps the preset title, such as a "Re: " title. Only when both are empty is the
    // composition cancelled.
    const QByteArray typed = cleanLine(input.text).trimmed();
    if (!typed.isEmpty())
        title = typed;
    if (title.isEmpty()) {
        cancelComposition();
        return;
    }
    // Mail goes straight to the editor, while a post first stops at PostReady to be confirmed.
    if (composingMail)
        startEditor();
    else
        enter(Screen::PostReady);
}

void Session::keyPostReady(const KeyEvent &key)
{
    if (key.key == Key::Enter) {
        startEditor();
    } else if (key.isLetter('t')) {
        // T restarts title entry with an empty title.
        startPost({});
    } else if (key.isLetter('q') || key.key == Key::Left) {
        cancelComposition();
    }
}

void Session::startEditor()
{
    const ServerConfig &config = server->config();
    // The editor gets two columns less than the screen and the limits from the server config. Its
    // page height leaves room for the status row.
    editor = std::make_unique<TextEditor>(config.maxPostBytes, width() - 2, config.maxPostLines);
    editor->setPageHeight(height() - 2);
    editorTop = 0;
    editorChange = TextEditor::Change::None;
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
    const TextEditor::Change change = editor->apply(key);
    // Changes add up between redraws: All always wins, and otherwise the first change since the
    // last reset is kept. For example, Line followed by None stays Line, and Line followed by All
    // becomes All.
    if (change == TextEditor::Change::All || editorChange == TextEditor::Change::None)
        editorChange = change;
}

void Session::keyPostMode(const KeyEvent &key)
{
    // Enter and S send in both modes, and L sends only a post, as postModeScreen offers.
    if (key.key == Key::Enter || (!composingMail && key.isLetter('l'))
        || key.isLetter('s')) {
        if (composingMail)
            finishMail();
        else
            finishPost();
    } else if (key.isLetter('a')) {
        cancelComposition();
    } else if (key.isLetter('t')) {
        // A new title is asked on the bottom row, and promptDone stores it under Prompt::Title.
        startPrompt(Prompt::Title, TitleLength, "新标题: "_gbk);
    } else if (key.isLetter('e')) {
        // Returning to the editor keeps the existing editor and its text; only the pending change
        // is cleared.
        editorChange = TextEditor::Change::None;
        enter(Screen::Editor);
    }
}

void Session::cancelComposition()
{
    // Dropping the editor discards the typed text before the list is reopened.
    editor.reset();
    if (composingMail)
        openMailMenu();
    else
        openArticles(board, cursor);
    showStatus("取消..."_gbk);
}

void Session::finishPost()
{
    QString error;
    // post returns the new article's index, or a negative value with error set. The list then
    // opens at the new article, or at cursor on failure.
    const int index = server->content().post(board, user, nick, title,
                                               cleanText(editor->text()), peerAddress(), &error);
    editor.reset();
    openArticles(board, index >= 0 ? index : cursor);
    if (index < 0)
        showStatus("发表失败: "_gbk + toGbk(error));
}

void Session::finishMail()
{
    QString error;
    const bool sent = server->content().sendMail(mailTo, user, nick, title,
                                                   cleanText(editor->text()), peerAddress(),
                                                   &error);
    editor.reset();
    openMailMenu();
    if (!sent) {
        showStatus("寄信失败: "_gbk + toGbk(error));
        return;
    }
    showStatus("信件已寄给 "_gbk + mailTo + "。"_gbk);
    // Delivery is reported to the server only after sendMail succeeded.
    server->mailDelivered(mailTo);
}

QByteArray Session::postHeader() const
{
    const int h = height();
    // The header starts four rows above the bottom and uses three of them, leaving the bottom row
    // for the prompt drawn after it.
    QByteArray s = "\x1b[m" + Cls + moveTo(h - 4);
    if (composingMail)
        s += "寄信给 "_gbk + "\x1b[1m" + mailTo + "\x1b[m";
    else
        s += "发表文章於 "_gbk + "\x1b[1m" + board + "\x1b[m" + "          [本文"_gbk
            + "\x1b[1;33m" + "可以回复"_gbk + "\x1b[m]";
    s += Eol + "使用标题: "_gbk + "\x1b[1m"
        + (title.isEmpty() ? "[正在设定主题]"_gbk : title) + "\x1b[m\x1b[K";
    s += Eol + "签名档: 不使用"_gbk + "\x1b[K";
    return s;
}

QByteArray Session::accountNames() const
{
    QByteArray names;
    // Each name is prefixed with ", " so it continues the fixed list printed by mailToScreen.
    for (const Account &a : server->content().accounts())
        names += ", " + a.name;
    return names;
}

QByteArray Session::postTitleScreen() const
{
    return postHeader() + moveTo(height() - 1) + "标题: "_gbk + input.text;
}

QByteArray Session::postReadyScreen() const
{
    return postHeader() + moveTo(height() - 1)
        + "按 \x1b[1;32mEnter\x1b[m 开始编辑，\x1b[1;32mT\x1b[m 更改标题，\x1b[1;32mQ\x1b[m 放弃: "_gbk;
}

QByteArray Session::postModeScreen() const
{
    return Cls
        + (composingMail ? "S.寄出, A.取消, T.更改标题 or E.再编辑? [S]: "_gbk
                           : "L.本站发表, S.转信, A.取消, T.更改标题 or E.再编辑? [L]: "_gbk);
}

QByteArray Session::mailToScreen() const
{
    return Cls + titleBar("寄信"_gbk, "信箱 ["_gbk + user + ']') + moveTo(2)
        + "本站的使用者: guest (所有游客共用一个信箱), SYSOP (站长)"_gbk + accountNames()
        + moveTo(4)
        + "收信人: "_gbk + input.text;
}

QByteArray Session::editorLine(int line) const
{
    const QList<QByteArray> &text = editor->lines();
    // Rows past the end of the text show "~".
    if (line >= text.size())
        return "~";
    QByteArray shown = text[line];
    // A colour sequence shows as "*[1;31m": the editor keeps it as text.
    shown.replace('\x1b', '*');
    return shown;
}

QByteArray Session::editorStatus() const
{
    const QByteArray where = composingMail ? "寄信给 "_gbk + mailTo : "发表到 "_gbk + board;
    const QByteArray text = "\x1b[1;33;44m" + "【"_gbk + "\x1b[5;32m"
        + (composingMail ? "信"_gbk : "文"_gbk) + "\x1b[m\x1b[1;33;44m" + "】"_gbk + where
        + " [\x1b[32m" + "按"_gbk + "\x1b[31mCtrl-Q\x1b[32m" + "求救"_gbk + "\x1b[33m] [\x1b[32m"
        + (editor->full() ? "已满"_gbk : "插入"_gbk) + "\x1b[33m][\x1b[32m"
        + QByteArray::number(editor->row() + 1).rightJustified(4, '0') + "\x1b[33m,\x1b[32m"
        + QByteArray::number(editor->col() + 1).rightJustified(3, '0') + "\x1b[33m] [\x1b[32m"
        + "Ctrl-W" + "\x1b[33m" + " 结束]"_gbk;
    return "\x1b[m" + padTo(text, width() - 1) + "\x1b[m";
}

QByteArray Session::editorCursor() const
{
    // The screen row is the editor row minus editorTop, because only the window from editorTop is
    // drawn.
    return moveTo(editor->row() - editorTop, editor->col());
}

QByteArray Session::editorScreen() const
{
    QByteArray s = "\x1b[m" + Cls;
    for (int r = 0; r < height() - 1; ++r) {
        if (r)
            s += Eol;
        s += editorLine(editorTop + r);
    }
    s += moveTo(height() - 1) + editorStatus() + editorCursor();
    return s;
}

void Session::updateEditor()
{
    const int rows = height() - 1;
    const int row = editor->row();
    int top = editorTop;
    // The window scrolls just enough to keep the cursor row visible. For example, with 23 rows,
    // top 0 and cursor row 25, top becomes 3.
    if (row < top)
        top = row;
    else if (row >= top + rows)
        top = row - rows + 1;
    // A scroll or an All change redraws the whole screen, and a Line change rewrites only the
    // cursor's row. The status row and cursor are always rewritten.
    if (top != editorTop || editorChange == TextEditor::Change::All) {
        editorTop = top;
        editorChange = TextEditor::Change::None;
        send(editorScreen());
        return;
    }
    if (editorChange == TextEditor::Change::Line)
        send(moveTo(row - editorTop) + editorLine(row) + "\x1b[K");
    editorChange = TextEditor::Change::None;
    send(moveTo(height() - 1) + editorStatus() + editorCursor());
}

QByteArray Session::helpScreen() const
{
    const QByteArray helpLines[] = {
        "  \x1b[1;32mCtrl-W, Ctrl-X\x1b[m   结束编辑：发表、取消或继续编辑"_gbk,
        "  \x1b[1;32mCtrl-Q\x1b[m           显示这个求救画面"_gbk,
        "  \x1b[1;32m方向键\x1b[m           移动光标       \x1b[1;32mHome End\x1b[m, \x1b[1;32mCtrl-A Ctrl-E\x1b[m  行首、行尾"_gbk,
        "  \x1b[1;32mPgUp PgDn\x1b[m        上下翻页       \x1b[1;32mBackspace Del\x1b[m, \x1b[1;32mCtrl-D\x1b[m    删除字符"_gbk,
        "  \x1b[1;32mCtrl-Y\x1b[m           删除整行       \x1b[1;32mCtrl-K\x1b[m                  删除到行尾"_gbk,
        "  \x1b[1;32m彩色文字\x1b[m         输入 ESC [ 1 ; 31 m 这样的控制码，编辑器里显示为 *[1;31m"_gbk,
    };
    // The title bar is padded to width() - 1, like the editor status row.
    QByteArray s = "\x1b[m" + Cls + "\x1b[1;33;44m" + padTo(" 编辑器求救画面"_gbk, width() - 1)
        + "\x1b[m" + Eol + Eol;
    for (const QByteArray &line : helpLines)
        s += line + Eol;
    // The bottom row names the screen as the family's editor help does.
    s += moveTo(height() - 1) + "\x1b[1;33;44m" + padTo(" 求救画面：按任意键回到编辑器"_gbk, width() - 1)
        + "\x1b[m";
    return s;
}

} // namespace trevant::demobbs
