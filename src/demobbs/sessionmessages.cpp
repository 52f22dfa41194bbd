// Session: questions on the bottom row, and messages between users on the
// top row.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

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
        promptDone(key.isLetter('y'));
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

} // namespace trevant::demobbs
