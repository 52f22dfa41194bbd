// What a post sends: GBK bytes with every line ended by CR, cut into
// pieces that never split a character, sent one per turn of the event
// loop, waiting while the connection is full, and given back whole when
// the connection goes away.

#include "editor/postsender.h"
#include "eventwait.h"
#include "terminal/gbk.h"

#include <gtest/gtest.h>

using namespace trevant;
using trevant::test::waitUntil;

TEST(PostSenderTest, PostBytes)
{
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"", ""},
        {"abc", "abc\r"},
        {"abc\n", "abc\r"},               // the last line's break adds no empty line
        {"a\nb", "a\rb\r"},
        {"a\n\nb\n\n", "a\r\rb\r\r"},
        {"a\r\nb\rc", "a\rb\rc\r"},
        {"\n", "\r"},
        {QStringLiteral("你好\n世界"), "\xc4\xe3\xba\xc3\r\xca\xc0\xbd\xe7\r"},
        {QStringLiteral("a\u2029b"), "a\rb\r"}, // a paragraph break from the text box
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostBytes(c.text), c.bytes) << c.text.toStdString();
}

TEST(PostSenderTest, PiecesEndOnCharacterBoundaries)
{
    struct Case {
        QByteArray text;
        qsizetype max, length;
    } cases[] = {
        {"abcdef", 4, 4},
        {"abc", 4, 3},
        {"a\xc4\xe3" "b", 2, 1},      // the pair would be cut: it waits
        {"a\xc4\xe3" "b", 3, 3},
        {"\xc4\xe3\xba\xc3", 3, 2},
        {"\xc4" "a" "\xba\xc3", 3, 2}, // a lead byte takes the next byte, whatever it is
        {"\x80" "a", 1, 1},            // 0x80 and 0xFF are no lead bytes
        {"\xff\xc4\xe3", 2, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PieceLength(c.text, c.max), c.length) << c.text.toHex().toStdString();
}

TEST(PostSenderTest, SendsInPiecesAndWaitsForRoom)
{
    // A long Chinese post with an odd ASCII byte in front, so that pieces of
    // even size would split characters.
    const QByteArray post = "x" + PostBytes(QString(3000, QChar(0x4E2D)));
    TPostSender sender;
    QList<QByteArray> pieces;
    qint64 room = 100; // full at first
    int progress = 0;
    bool finished = false;
    sender.Room = [&] { return room; };
    sender.Send = [&](const QByteArray &piece) {
        pieces << piece;
        return int(piece.size());
    };
    sender.OnProgress = [&](qsizetype sent, qsizetype total) {
        EXPECT_EQ(total, post.size());
        EXPECT_GT(sent, progress);
        progress = int(sent);
    };
    sender.OnFinished = [&] { finished = true; };
    sender.Start(post);
    EXPECT_TRUE(sender.Busy());
    waitUntil([] { return false; }, 30);
    EXPECT_TRUE(pieces.isEmpty()); // no room, nothing sent
    room = 1 << 20;
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(sender.Busy());
    EXPECT_GT(pieces.size(), 5);
    QByteArray joined;
    for (const QByteArray &p : pieces) {
        EXPECT_LE(p.size(), TPostSender::PieceSize);
        // Each piece decodes alone: no character was split.
        EXPECT_FALSE(gbk::decode(p).contains(QChar::ReplacementCharacter));
        joined += p;
    }
    EXPECT_EQ(joined, post);
    EXPECT_EQ(progress, post.size());
}

TEST(PostSenderTest, LostConnectionGivesBackEverything)
{
    TPostSender sender;
    int sends = 0;
    sender.Room = [] { return qint64(1) << 20; };
    sender.Send = [&](const QByteArray &piece) { return ++sends < 3 ? int(piece.size()) : -1; };
    qsizetype sentBefore = -1;
    QByteArray givenBack;
    TPostStop why{};
    sender.OnFailed = [&](qsizetype sent, const QByteArray &post, TPostStop stop) {
        sentBefore = sent;
        givenBack = post;
        why = stop;
    };
    const QByteArray first(2000, 'a'), second = "b\r";
    sender.Start(first);
    sender.Start(second); // follows the first
    ASSERT_TRUE(waitUntil([&] { return sentBefore >= 0; }));
    EXPECT_EQ(sentBefore, 2 * TPostSender::PieceSize);
    EXPECT_EQ(givenBack, first + second);
    EXPECT_EQ(why, TPostStop::Disconnected);
    EXPECT_FALSE(sender.Busy());
}

// The terminal takes nothing (a file transfer owns the stream): the post
// stops there, and what was refused never counts as sent.
TEST(PostSenderTest, RefusedPieceStopsThePost)
{
    const struct {
        const char *what;
        int acceptedThirdTime; // what the third piece gets
        qsizetype sent;
    } cases[] = {
        {"nothing taken", 0, 2 * TPostSender::PieceSize},
        {"part taken", 100, 2 * TPostSender::PieceSize + 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TPostSender sender;
        int sends = 0;
        bool finished = false;
        sender.Room = [] { return qint64(1) << 20; };
        sender.Send = [&](const QByteArray &piece) {
            return ++sends < 3 ? int(piece.size()) : c.acceptedThirdTime;
        };
        sender.OnFinished = [&] { finished = true; };
        qsizetype sent = -1;
        TPostStop why{};
        sender.OnFailed = [&](qsizetype done, const QByteArray &, TPostStop stop) {
            sent = done;
            why = stop;
        };
        sender.Start(QByteArray(4000, 'a'));
        ASSERT_TRUE(waitUntil([&] { return sent >= 0 || finished; }));
        EXPECT_FALSE(finished);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(why, TPostStop::Refused);
        EXPECT_EQ(sends, 3); // nothing more is tried
    }
}
