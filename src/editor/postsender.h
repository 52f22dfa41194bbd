#pragma once
// Typing a post into the BBS editor. The editor's text becomes GBK bytes
// with every line ended by CR, the Enter key a BBS editor expects (an LF
// would count as a second line break on many of them). A long post goes
// out in pieces, one per turn of the event loop, so the window stays
// responsive and the host reads it as typed text; a piece never ends
// between the two bytes of a GBK character.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace trevant {

// The bytes a post sends: the text in GBK, each line (the last one too)
// ended by CR. Every kind of line break (a paragraph's end, a line
// separator as the board row's templates put in) is one Enter to the BBS
// editor. A single line break at the very end ends the last line and adds
// no empty one. Empty text gives nothing.
QByteArray PostBytes(const QString &editorText);

// The length of the longest start of text, at most max bytes (max >= 2),
// that ends on a character boundary: a GBK lead byte (0x81-0xFE) and the
// byte after it stay together.
qsizetype PieceLength(QByteArrayView text, qsizetype max);

// Why a post stopped before its end.
enum class TPostStop {
    Disconnected, // the connection went away
    Refused,      // the terminal took nothing (a file transfer owns the stream)
};

class TPostSender : public QObject
{
public:
    static constexpr qsizetype PieceSize = 512;
    static constexpr int PieceIntervalMs = 10;

    explicit TPostSender(QObject *parent = nullptr);

    // Starts sending; a post given while another is still going follows it.
    void Start(const QByteArray &post);
    bool Busy() const { return sent < post.size(); }
    qsizetype Sent() const { return sent; }
    qsizetype Total() const { return post.size(); }

    // Hands a piece to the connection: bytes accepted, or -1 when there is
    // no connection any more. Fewer bytes than the piece stop the post:
    // only what was accepted counts as sent.
    std::function<int(const QByteArray &piece)> Send;
    // Room in the connection's send queue, -1 without a connection; a
    // piece waits until it fits.
    std::function<qint64()> Room;
    // After each piece.
    std::function<void(qsizetype sent, qsizetype total)> OnProgress;
    // Everything went out.
    std::function<void()> OnFinished;
    // The post stopped: what had gone out, the whole post (every post
    // started and not finished, in order) and why.
    std::function<void(qsizetype sent, const QByteArray &post, TPostStop why)> OnFailed;

private:
    void sendPiece();
    void stop(TPostStop why);

    QByteArray post;
    qsizetype sent = 0;
    QTimer timer;
};

} // namespace trevant
