// Session: reading articles and mail page by page.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

// Turns article or mail text into wrapped screen lines and pages through them. openArticle and
// openMail fetch the text, set readingMail and readIndex, and hand the text to openText, which
// fills lines and enters the reader screen. keyReader scrolls while more lines lie below. On the
// last page it moves between articles, replies or deletes, and leaveReader returns to whichever
// list or unread-mail walk the reader came from. readerPage draws the window that starts at
// firstLine plus a footer, and nextUnreadMail with keyMailAsk offers unread mail one question at a
// time while newMailOnly is set.
void Session::openText(const QByteArray &text)
{
    lines.clear();
    const QList<QByteArray> raw = text.split('\n');
    // A trailing newline makes split yield an empty last piece, which is skipped. For example,
    // "a\nb\n" splits into 3 pieces and only 2 are used.
    const qsizetype n = text.endsWith('\n') ? raw.size() - 1 : raw.size();
    for (qsizetype i = 0; i < n; ++i)
        for (const QByteArray &piece : wrapLine(cleanLine(raw[i]), width() - 1))
            lines << piece;
    // Empty text still gets one blank line, so the paging code always has a line to show.
    if (lines.isEmpty())
        lines << QByteArray();
    firstLine = 0;
    pageFollows = false;
    enter(Screen::Reader);
}

void Session::openArticle(int index)
{
    const QList<Entry> &list = server->content().articles(board);
    // An index outside the board's list returns to the article list instead of opening anything.
    if (index < 0 || index >= list.size()) {
        openArticles(board, index);
        return;
    }
    const QByteArray text = server->content().readArticle(board, list[index].file);
    if (text.isEmpty()) {
        openArticles(board, index);
        showStatus("这篇文章已经不在了。"_gbk);
        return;
    }
    readingMail = false;
    readIndex = index;
    cursor = index;
    openText(text);
}

void Session::openMail(int index)
{
    if (index < 0 || index >= mailList.size()) {
        openMailList();
        return;
    }
    const QByteArray text = server->content().readMail(user, mailList[index].file);
    // The entry is marked read, with ".new" in its file name replaced by ".txt", before the
    // empty-text check, so a missing mail is marked read as well.
    if (mailList[index].unread) {
        mailList[index].unread = false;
        mailList[index].file.replace(QStringLiteral(".new"), QStringLiteral(".txt"));
    }
    if (text.isEmpty()) {
        openMailList(index);
        showStatus("这封信已经不在了。"_gbk);
        return;
    }
    readingMail = true;
    readIndex = index;
    openText(text);
}

void Session::keyReader(const KeyEvent &key)
{
    // One row is kept for the footer, so each page shows height() - 1 lines.
    const int per = height() - 1;
    const int n = int(lines.size());
    const bool atEnd = firstLine + per >= n;
    const auto page = [this](int first, bool follows) {
        firstLine = std::max(0, first);
        pageFollows = follows;
        invalidate();
    };
    const bool next = key.key == Key::PageDown || key.key == Key::Right
        || key.key == Key::Enter || key.isChar(' ') || key.isChar('f') || key.isChar(ctrl('F'));
    const bool back = key.key == Key::Left || key.isLetter('q');
    if (!atEnd) {
        // Paging forward advances by per - 1, so with per 23 the next page starts at 22 and
        // repeats the previous page's last line. The page lambda clamps negative starts to 0.
        if (next)
            page(firstLine + per - 1, true);
        else if (key.key == Key::Down || key.isChar('j'))
            page(firstLine + 1, false);
        else if (key.key == Key::Up || key.isChar('k'))
            page(firstLine - 1, false);
        else if (key.key == Key::PageUp || key.isChar('b') || key.isChar(ctrl('B')))
            page(firstLine - (per - 1), false);
        else if (key.key == Key::Home)
            page(0, false);
        else if (key.key == Key::End || key.isChar('e') || key.isChar('$'))
            page(n - per, false);
        else if (back)
            leaveReader();
        return;
    }
    // On the last page only backward paging and Home still scroll, and the other keys act on the
    // article or mail as a whole.
    if (key.key == Key::PageUp || key.isChar('b') || key.isChar(ctrl('B'))) {
        page(firstLine - (per - 1), false);
        return;
    }
    if (key.key == Key::Home) {
        page(0, false);
        return;
    }
    if (readingMail) {
        const Entry mail = mailList.value(readIndex);
        if (key.isLetter('r')) {
            // A reply goes to the writer when the writer has a mailbox here.
            const QByteArray writer = server->content().userName(mail.author);
            // If no mailbox matches the author, the reply goes to "guest". A title that already
            // starts with "Re: " is not prefixed again.
            startMail(writer.isEmpty() ? QByteArray("guest") : writer, mail.title.startsWith("Re: ") ? mail.title : "Re: " + mail.title);
        } else if (key.isLetter('d')) {
            startPrompt(Prompt::DeleteMail, 0, "确定删除这封信吗? (Y/N) [N]: "_gbk);
        } else if (next || back || key.key == Key::Down || key.isLetter('g')) {
            leaveReader();
        }
        return;
    }
    const int count = int(server->content().articles(board).size());
    // The forward keys open the following article and leave at the last one, while Up and p go
    // back and leave at the first.
    if (next || key.key == Key::Down || key.isChar('n')) {
        if (readIndex + 1 < count)
            openArticle(readIndex + 1);
        else
            leaveReader();
    } else if (key.key == Key::Up || key.isChar('p')) {
        if (readIndex > 0)
            openArticle(readIndex - 1);
        else
            leaveReader();
    } else if (key.isLetter('r')) {
        const Entry e = server->content().articles(board).value(readIndex);
        startPost(e.title.startsWith("Re: ") ? e.title : "Re: " + e.title);
    } else if (back || key.isChar('e')) {
        leaveReader();
    }
}

void Session::leaveReader()
{
    // Each return reopens its list at readIndex, or continues the unread walk just past the mail
    // that was read.
    if (!readingMail) {
        openArticles(board, readIndex);
    } else if (newMailOnly) {
        nextUnreadMail(readIndex + 1);
    } else {
        openMailList(readIndex);
    }
}

void Session::nextUnreadMail(int from)
{
    // A negative start is clamped to 0, and the first unread mail at or after it is offered.
    for (int i = std::max(0, from); i < mailList.size(); ++i) {
        if (mailList[i].unread) {
            readIndex = i;
            enter(Screen::MailAsk);
            return;
        }
    }
    // With no unread mail left, new-mail mode ends and the mail menu is shown.
    newMailOnly = false;
    openMailMenu();
    showStatus("您没有新信件了。"_gbk);
}

void Session::keyMailAsk(const KeyEvent &key)
{
    if (key.key == Key::Enter || key.isLetter('y'))
        openMail(readIndex);
    else if (key.isLetter('n'))
        nextUnreadMail(readIndex + 1);
    else if (key.isLetter('q') || key.key == Key::Left)
        openMailMenu();
}

QByteArray Session::readerPage() const
{
    const int per = height() - 1;
    const int n = int(lines.size());
    const int last = std::min(n, firstLine + per); // one past the last line shown
    // A following page starts with the line the page before ended on.
    QByteArray s = (pageFollows ? "\r\x1b[K" : "") + Cls;
    for (int i = firstLine; i < last; ++i) {
        if (i > firstLine)
            s += Eol;
        s += lines[i];
    }
    if (last < n) {
        // The product is taken in 64 bits; 23 of 50 lines shown gives 2300 / 50 = 46 percent.
        const int percent = int(qint64(last) * 100 / n);
        s += Eol + "\x1b[0;1;44;32m" + "下面还有喔("_gbk + QByteArray::number(percent) + "%) 第("_gbk
            + QByteArray::number(firstLine + 1) + '-' + QByteArray::number(last) + ")行 "_gbk
            + "\x1b[33m" + "| l 上篇 | b e 开头末尾 | ← q 离开 | h 帮助"_gbk + "\x1b[K\x1b[m";
    } else if (readingMail) {
        // The mail footer offers R, D and G, matching the keys keyReader handles at the end of a
        // mail.
        s += moveTo(height() - 1) + "\x1b[0m" + "(R)回信, (D)删除, (G)继续? [G]: "_gbk;
    } else {
        s += moveTo(height() - 1) + "\x1b[0;1;44;31m" + "[阅读文章]  "_gbk + "\x1b[33m"
            + "回信 R │ 结束 Q,← │上一篇 ↑│下一篇 <Space>,↓"_gbk + "\x1b[K\x1b[m";
    }
    return s;
}

QByteArray Session::mailAskScreen() const
{
    const Entry &m = mailList[readIndex];
    return Cls + "读取 "_gbk + m.author + " 寄来的 '"_gbk + m.title + "' ?" + Eol
        + "(Y)读取 (N)不读 (Q)离开 [Y]: "_gbk;
}

} // namespace trevant::demobbs
