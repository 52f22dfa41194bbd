// Session: reading articles and mail page by page.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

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
    const bool back = key.key == Key::Left || key.isLetter('q');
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
        if (key.isLetter('r')) {
            const QByteArray to = mail.author.compare("sysop", Qt::CaseInsensitive) == 0
                ? QByteArray("SYSOP")
                : QByteArray("guest");
            startMail(to, mail.title.startsWith("Re: ") ? mail.title : "Re: " + mail.title);
        } else if (key.isLetter('d')) {
            startPrompt(Prompt::DeleteMail, 0, G("确定删除这封信吗? (Y/N) [N]: "));
        } else if (next || back || key.key == Key::Down || key.isLetter('g')) {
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
    } else if (key.isLetter('r')) {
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
    if (key.key == Key::Enter || key.isLetter('y'))
        openMail(m_readIndex);
    else if (key.isLetter('n'))
        nextUnreadMail(m_readIndex + 1);
    else if (key.isLetter('q') || key.key == Key::Left)
        openMailMenu();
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

QByteArray Session::mailAskScreen() const
{
    const Entry &m = m_mailList[m_readIndex];
    return Cls + G("读取 ") + m.author + G(" 寄来的 '") + m.title + "' ?" + Eol
        + G("(Y)读取 (N)不读 (Q)离开 [Y]: ");
}

} // namespace trevant::demobbs
