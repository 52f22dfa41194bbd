/*
 * Makes a post's bytes and sends them in pieces. TPostSender holds the queued bytes and how many
 * have gone out; a 10 ms timer calls sendPiece while any remain. Each turn takes up to 512 bytes
 * ending on a character boundary, waits when the connection lacks room, and either moves on or
 * stops. stop clears the state before calling OnFailed, so that handler may start a new post.
 */
#include "editor/postsender.h"

#include "terminal/gbk.h"

namespace trevant {

QByteArray PostBytes(const QString &editorText)
{
    if (editorText.isEmpty())
        return {};
    QString text = editorText;
    // CR LF first, so that it becomes one line break and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // "a\nb" becomes "a\nb\n", then the bytes "a\rb\r"; "a\n" gains nothing.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    QByteArray bytes = gbk::encode(text);
    // On the bytes after encoding; a GBK second byte is never 0x0A, so only line breaks change.
    bytes.replace('\n', '\r');
    return bytes;
}

qsizetype PieceLength(QByteArrayView text, qsizetype max)
{
    if (text.size() <= max)
        return text.size();
    // With max 3 and "a" followed by a two-byte character, i goes 1 then 3; with max 2 the
    // character does not fit and the piece is 1 byte.
    qsizetype i = 0;
    while (i < max) {
        const auto c = static_cast<unsigned char>(text[i]);
        const qsizetype width = c >= 0x81 && c <= 0xFE ? 2 : 1;
        if (i + width > max)
            break;
        i += width;
    }
    return i;
}

TPostSender::TPostSender(QObject *parent) : QObject(parent)
{
    timer.setInterval(PieceIntervalMs);
    connect(&timer, &QTimer::timeout, this, [this] { sendPiece(); });
}

void TPostSender::Start(const QByteArray &more)
{
    if (more.isEmpty())
        return;
    // When idle, the finished or stopped post is dropped; while busy, the new bytes queue behind
    // the rest.
    if (!Busy()) {
        post.clear();
        sent = 0;
    }
    post += more;
    // The first piece goes at once; the rest follow on the timer.
    if (!timer.isActive()) {
        // The timer runs before the first piece, so a post that fits in one piece still ends with
        // the timer stopped.
        timer.start();
        sendPiece();
    }
}

void TPostSender::sendPiece()
{
    if (!Busy()) {
        timer.stop();
        return;
    }
    const QByteArrayView rest = QByteArrayView(post).sliced(sent);
    const QByteArray piece = rest.first(PieceLength(rest, PieceSize)).toByteArray();
    // The connection still holds earlier bytes: wait for it to drain.
    const qint64 room = Room ? Room() : -1;
    // The piece waits for the next tick; with room -1 it goes to Send.
    if (room >= 0 && room < piece.size())
        return;
    const int accepted = Send ? Send(piece) : -1;
    // A piece accepted in part counts only what was taken; no Send handler counts as a lost
    // connection, and 0 bytes as refused.
    if (accepted < piece.size()) {
        if (accepted > 0)
            sent += accepted;
        stop(accepted < 0 ? TPostStop::Disconnected : TPostStop::Refused);
        return;
    }
    sent += piece.size();
    if (OnProgress)
        OnProgress(sent, post.size());
    if (!Busy()) {
        timer.stop();
        if (OnFinished)
            OnFinished();
    }
}

void TPostSender::stop(TPostStop why)
{
    timer.stop();
    // Copied before clearing, so OnFailed sees the whole post while the sender is already idle.
    const QByteArray whole = post;
    const qsizetype done = sent;
    post.clear();
    sent = 0;
    if (OnFailed)
        OnFailed(done, whole, why);
}

} // namespace trevant
