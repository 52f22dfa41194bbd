// Session: questions on the bottom row, and messages between users on the
// top row.

#include "demobbs/server.h"
#include "demobbs/session.h"
#include "demobbs/text.h"

#include <algorithm>

namespace trevant::demobbs {

// Runs the bottom-row questions and the top-row messages between users for one session.
// startPrompt records the kind of question, resets the shared line input and draws the question.
// keyPrompt feeds keys into that input, and promptDone acts on the answer according to the kind
// that was asked. deliverMessage queues incoming messages and shows the first one unless a message
// is already up or a transfer screen owns the terminal. keyMessage replies to or dismisses the
// front message and walks the queue until it is empty, while messageLine draws either the reply
// line or the current message.
void Session::startPrompt(Prompt kind, int max, const QByteArray &text)
{
    prompt = kind;
    question = text;
    input = LineInput{};
    input.max = max;
    send(bottomLine(question));
}

void Session::keyPrompt(const KeyEvent &key)
{
    // Any key that isLetter('y') does not accept counts as a no.
    if (input.max == 0) { // a yes-or-no question: one key answers
        promptDone(key.isLetter('y'));
        return;
    }
    bool done = false;
    send(input.apply(key, done));
    if (done)
        promptDone(false);
}

void Session::promptDone(bool yesAnswer)
{
    // The kind and the text are copied first because prompt is cleared before the switch acts on
    // them.
    const Prompt answered = prompt;
    const QByteArray text = input.text.trimmed();
    prompt = Prompt::None;
    invalidate();
    switch (answered) {
    case Prompt::Message: {
        if (text.isEmpty())
            break;
        // broadcast returns how many users got the text, and zero selects the "nobody online"
        // status instead of a count.
        const int n = server->broadcast(this, text);
        status = n ? "讯息已送给 "_gbk + QByteArray::number(n) + " 位使用者。"_gbk
                     : "目前没有其他使用者在线，讯息没有送出。"_gbk;
        break;
    }
    case Prompt::Goodbye:
        if (yesAnswer)
            close("谢谢光临【 "_gbk + ContentStore::stationName() + " 】，欢迎再来！"_gbk + Eol);
        break;
    case Prompt::DeleteMail:
        // The index is checked against the current mailList, so a stale readIndex deletes nothing.
        if (yesAnswer && readIndex >= 0 && readIndex < mailList.size()) {
            server->content().deleteMail(user, mailList[readIndex].file);
            openMailList(readIndex);
            status = "信件已删除。"_gbk;
        }
        break;
    case Prompt::Title:
        // A title that cleans down to nothing leaves the old title in place.
        if (!cleanLine(text).isEmpty())
            title = cleanLine(text);
        break;
    case Prompt::None: break;
    }
}

void Session::deliverMessage(int fromSession, const QByteArray &fromName, const QByteArray &text)
{
    // Messages for a session that is not logged in, or beyond MaxQueuedMessages waiting, are
    // dropped rather than queued.
    if (!loggedIn() || messages.size() >= MaxQueuedMessages)
        return;
    messages << Message{fromSession, fromName, cleanLine(text)};
    // During a transfer the message only waits in the queue, and transferQuietCheck shows it once
    // the quiet period after the transfer ends.
    if (messageShown || screen == Screen::Transfer || screen == Screen::TransferDone)
        return;
    messageShown = true;
    send(messageLine());
    flush();
}

void Session::keyMessage(const KeyEvent &key)
{
    if (key.isChar(ctrl('L'))) { // a redraw (clients send it to stay awake) keeps the message
        invalidate();
        return;
    }
    // In reply mode keys edit the input, and a finished reply goes only to a sender with a
    // positive session id and only if it is not blank. Control then falls through so the answered
    // message is removed.
    if (replying) {
        bool done = false;
        send(input.apply(key, done));
        if (!done)
            return;
        const Message &m = messages.first();
        if (!input.text.trimmed().isEmpty() && m.from > 0)
            server->sendMessage(this, m.from, input.text.trimmed());
        replying = false;
    } else if (key.isChar(ctrl('Z'))) {
        replying = true;
        input = LineInput{};
        input.max = MessageLength;
        send(messageLine());
        return;
    }
    // A finished reply or any other key drops the front message, shows the next one at once, or
    // clears the overlay when none is left.
    messages.removeFirst();
    if (!messages.isEmpty()) {
        send(messageLine());
        return;
    }
    messageShown = false;
    invalidate();
}

void Session::mailArrived()
{
    if (!loggedIn())
        return;
    titleDirty = true;
    flush();
}

void Session::requestGreeting()
{
    // A running timer means a greeting is already pending, so a repeat request does not restart
    // it.
    if (greetingTimer.isActive()) {
        showStatus("站长正在写信，请稍候。"_gbk);
        return;
    }
    const int delay = server->config().greetingDelayMs;
    // Seconds are rounded up, so a delay of 1500 ms is shown as (1500 + 999) / 1000 = 2.
    showStatus("站长会在 "_gbk + QByteArray::number((delay + 999) / 1000)
               + " 秒后给您发来一条讯息和一封信。"_gbk);
    greetingTimer.start(delay);
}

QByteArray Session::messageLine() const
{
    const int w = width() - 1;
    if (replying) {
        const QByteArray ask = "回讯息给 "_gbk + messages.first().name + ": ";
        return moveTo(0) + "\x1b[0;1;44;37m\x1b[K" + ask + input.text;
    }
    const Message &m = messages.first();
    const QByteArray head = "\x1b[0;1;44;33m" + m.name + "\x1b[37m: ";
    const QByteArray tail = "\x1b[33m " + "[^Z回, Enter离开]"_gbk;
    // The body gets whatever the name and key hint leave. For example, width 80 gives w 79, and a
    // 10-column head with an 18-column tail leaves 51 columns. The room is clamped at zero on
    // narrow screens.
    const int room = w - displayWidth(head) - displayWidth(tail);
    const QByteArray body = fitWidth(m.text, std::max(0, room));
    // ESC 7 and ESC 8 save and restore the cursor, so drawing on the top row leaves the cursor
    // where the screen below had it.
    return "\x1b""7" + moveTo(0) + padTo(head + body + tail, w) + "\x1b[m" + "\x1b""8";
}

} // namespace trevant::demobbs
