// The server's telnet side: the offers, answers that never loop, option
// refusals, data unescaping, size and terminal-type reports, and garbage.

#include "demobbs/telnetcodec.h"

#include <gtest/gtest.h>

#include <random>

using trevant::demobbs::TelnetCodec;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

} // namespace

TEST(DemoTelnetCodec, OffersAndAnswersWithoutLoops)
{
    struct Case {
        const char *name;
        QList<QByteArray> chunks; // sent by the client after the offers
        QByteArray replies;       // everything the server answers
        QByteArray data;
    };
    const QByteArray ttypeSend = bytes({255, 250, 24, 1, 255, 240});
    // Each case feeds its chunks in order to one codec, so a command or CR split across reads must
    // survive between calls.
    const QList<Case> cases = {
        {"agreement", {bytes({255, 253, 1, 255, 253, 3, 255, 251, 31, 255, 251, 24})}, ttypeSend, {}},
        // Trevant answers WILL ECHO with WONT ECHO: nothing to answer.
        {"client wont echo", {bytes({255, 252, 1})}, {}, {}},
        {"unsupported requests are refused",
         {bytes({255, 253, 5, 255, 251, 0, 255, 252, 5, 255, 254, 5})}, bytes({255, 252, 5, 255, 254, 0}), {}},
        {"dont echo after agreement, twice",
         {bytes({255, 253, 1, 255, 254, 1, 255, 254, 1})}, bytes({255, 252, 1}), {}},
        {"command split across reads", {bytes({255}), bytes({253}), bytes({5})}, bytes({255, 252, 5}), {}},
        {"data unescaping",
         {QByteArray("a\r\0b\r\nc", 7) + bytes({255, 255, 255, 241, 255, 246}) + "d"}, {},
         QByteArray("a\rb\r\nc") + bytes({255}) + "d"},
        {"CR NUL across reads", {QByteArray("x\r"), QByteArray("\0y", 2)}, {}, QByteArray("x\ry")},
    };
    // Every case starts a new codec, so no agreement from an earlier case changes the answers
    // expected here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TelnetCodec codec;
        // The greeting is the same in every case. It is taken before any input, so the client's
        // chunks answer offers the codec has already made.
        EXPECT_EQ(codec.greeting(), bytes({255, 251, 1, 255, 251, 3, 255, 253, 31, 255, 253, 24}));
        QByteArray replies, data;
        // Replies pile up in the out-parameter across all chunks, while receive returns only the
        // unescaped data bytes.
        for (const QByteArray &chunk : c.chunks)
            data += codec.receive(chunk, replies);
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(data, c.data);
    }
}

TEST(DemoTelnetCodec, SizeAndTerminalTypeReportsAreKeptInBounds)
{
    struct Case {
        QByteArray sub;
        int width, height;
        QByteArray type;
    };
    // Reported sizes are clamped to the Min/Max bounds, and an all-zero or short size report
    // leaves the defaults of 80 by 24. The terminal type drops the escape byte and is cut to
    // MaxTermType. A type whose report is too long is dropped entirely.
    const QList<Case> cases = {
        {bytes({31, 0, 100, 0, 30}), 100, 30, {}},
        {bytes({31, 0, 10, 0, 5}), TelnetCodec::MinWidth, TelnetCodec::MinHeight, {}},
        {bytes({31, 9, 0, 9, 0}), TelnetCodec::MaxWidth, TelnetCodec::MaxHeight, {}},
        {bytes({31, 0, 0, 0, 0}), 80, 24, {}},   // unknown: the defaults stay
        {bytes({31, 0, 80}), 80, 24, {}},         // too short: ignored
        {bytes({24, 0}) + "VT100", 80, 24, "VT100"},
        {bytes({24, 0}) + "x\x1b[2J" + QByteArray(50, 'y'), 80, 24,
         "x[2J" + QByteArray(TelnetCodec::MaxTermType - 4, 'y')},
        {bytes({24, 0}) + QByteArray(100, 'z'), 80, 24, {}}, // longer than a subnegotiation may be
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sub.toHex().toStdString());
        TelnetCodec codec;
        QByteArray replies;
        // Each report is framed the same way and followed by "k", which checks that parsing
        // resumes on ordinary data once the frame closes.
        const QByteArray data = codec.receive(bytes({255, 250}) + c.sub + bytes({255, 240}) + "k", replies);
        EXPECT_EQ(data, "k") << "data after the subnegotiation is not lost";
        EXPECT_EQ(codec.width(), c.width);
        EXPECT_EQ(codec.height(), c.height);
        EXPECT_EQ(codec.termType(), c.type);
    }

    TelnetCodec codec;
    QByteArray replies;
    codec.receive(bytes({255, 250, 31, 0, 120, 0, 40, 255, 240}), replies);
    // takeSizeChanged reports a change once and then clears it, so the second call is false.
    EXPECT_TRUE(codec.takeSizeChanged());
    EXPECT_FALSE(codec.takeSizeChanged());
    // 120 by 40 is the size already held, so no change is flagged.
    codec.receive(bytes({255, 250, 31, 0, 120, 0, 40, 255, 240}), replies);
    EXPECT_FALSE(codec.takeSizeChanged()) << "the same size again is no change";
}

TEST(DemoTelnetCodec, RandomInputKeepsEveryBound)
{
    // A fixed seed makes any failing round repeat exactly.
    std::mt19937 random(7);
    TelnetCodec codec;
    codec.greeting();
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk(int(random() % 64), '\0');
        for (char &c : chunk)
            c = char(random() % 3 == 0 ? 255 - random() % 16 : random() & 0xff);
        QByteArray replies;
        codec.receive(chunk, replies);
        // The replies may be at most three bytes per input byte plus six: a 64-byte chunk allows
        // 198.
        ASSERT_LE(replies.size(), chunk.size() * 3 + 6);
        ASSERT_GE(codec.width(), TelnetCodec::MinWidth);
        ASSERT_LE(codec.width(), TelnetCodec::MaxWidth);
        ASSERT_GE(codec.height(), TelnetCodec::MinHeight);
        ASSERT_LE(codec.height(), TelnetCodec::MaxHeight);
        ASSERT_LE(codec.termType().size(), TelnetCodec::MaxTermType);
    }
}

TEST(DemoTelnetCodec, EscapeDoublesOnlyIac)
{
    // Explicit lengths keep the embedded NUL. Only the 0xFF byte doubles, so 5 bytes become 6,
    // while CR and NUL pass through as they are.
    EXPECT_EQ(TelnetCodec::escape(QByteArray("a\xff\r\0b", 5)), QByteArray("a\xff\xff\r\0b", 6));
    EXPECT_EQ(TelnetCodec::escape("plain"), "plain");
}
