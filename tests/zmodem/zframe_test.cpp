// ZModem framing: the CRCs, what goes on the wire for headers and data in
// each escaping mode, and the decoder reading it back.

#include "zmodem/tpzcrc.h"
#include "zmodem/zframe.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace trevant;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct Read {
    QList<TZReader::TEvent> events;
    QByteArray data;       // the last subpacket
    bool ok = false;
    TZHeader header;
    bool headerOk = false;
};

// Feeds bytes one call per byte when split (the hardest chunking), or all
// at once, collecting the events.
Read readAll(TZReader &r, const QByteArray &in, bool split = false)
{
    Read out;
    const qsizetype step = split ? 1 : in.size();
    for (qsizetype at = 0; at < in.size(); at += step) {
        const char *p = in.constData() + at;
        qsizetype left = std::min(step, in.size() - at);
        while (left > 0) {
            qsizetype used = 0;
            const TZReader::TEvent ev = r.Read(p, left, used);
            p += used;
            left -= used;
            if (ev == TZReader::zrNone)
                continue;
            out.events << ev;
            if (ev == TZReader::zrSubpacket) {
                out.data = QByteArray(r.Data(), r.DataLen());
                out.ok = r.SubpacketOk();
            } else if (ev == TZReader::zrHeader) {
                out.header = r.Header();
                out.headerOk = r.HeaderOk();
            }
        }
    }
    return out;
}

} // namespace

TEST(ZCrcTest, CheckValues)
{
    EXPECT_EQ(Crc16("123456789", 9), 0x31C3);
    EXPECT_EQ(~Crc32("123456789", 9), 0xCBF43926u);
    // A block followed by its CRC-16 (high byte first) gives 0.
    const QByteArray block = QByteArray("123456789") + bytes({0x31, 0xC3});
    EXPECT_EQ(Crc16(block.constData(), size_t(block.size())), 0);
}

TEST(ZEncoderTest, Headers)
{
    struct Case {
        const char *name;
        bool telnet, escctl;
        int kind; // 0 hex, 16 binary CRC-16, 32 binary CRC-32
        TZHeader header;
        QByteArray wire;
    };
    const TZHeader zrinit{ZRINIT, {0, 0, 0, 0x67}};
    const TZHeader zdata = TZHeader::At(ZDATA, 0x12345678);
    const Case cases[] = {
        // The receiver's start over telnet: ESCCTL among the flags, CR NUL.
        {"ZRINIT over telnet", true, false, 0, zrinit, QByteArray("**\x18" "B0100000067b610\r\0\n\x11", 22)},
        {"ZRINIT without telnet", false, false, 0, zrinit, "**\x18" "B0100000067b610\r\n\x11"},
        {"ZFIN: no XON", false, false, 0, TZHeader::At(ZFIN, 0), "**\x18" "B0800000000022d\r\n"},
        {"ZDATA, CRC-16", true, false, 16, zdata, bytes({'*', 0x18, 'A', 0x0A, 0x78, 0x56, 0x34, 0x12, 0x96, 0x54})},
        {"ZDATA, CRC-32", true, false, 32, zdata,
         bytes({'*', 0x18, 'C', 0x0A, 0x78, 0x56, 0x34, 0x12, 0x72, 0xB7, 0xBB, 0x02})},
        // ESCCTL escapes the type byte 0x0A, the data byte 0x12 and the CRC
        // byte 0x02 too.
        {"ZDATA, CRC-32, ESCCTL", true, true, 32, zdata,
         bytes({'*', 0x18, 'C', 0x18, 0x4A, 0x78, 0x56, 0x34, 0x18, 0x52, 0x72, 0xB7, 0xBB, 0x18, 0x42})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TZEncoder enc;
        enc.Configure(c.telnet, c.escctl);
        QByteArray out;
        if (c.kind == 0)
            enc.HexHeader(out, c.header);
        else
            enc.BinaryHeader(out, c.header, c.kind == 32);
        EXPECT_EQ(out, c.wire);
    }
}

// The data part of a subpacket in each mode: what is ZDLE-escaped and what
// the telnet layer doubles.
TEST(ZEncoderTest, DataEscaping)
{
    struct Case {
        const char *name;
        bool telnet, escctl;
        QByteArray data, wire;
    };
    const Case cases[] = {
        {"0xFF doubled over telnet", true, false, bytes({0xFF}), bytes({0xFF, 0xFF})},
        {"0xFF alone without telnet", false, false, bytes({0xFF}), bytes({0xFF})},
        {"CR after @ escaped", false, false, "@\r", bytes({'@', 0x18, 'M'})},
        {"CR after @ with bit 7", false, false, bytes({0xC0, 0x8D}), bytes({0xC0, 0x18, 0xCD})},
        {"CR after another byte plain", false, false, "A\r", "A\r"},
        {"over telnet CR and NUL always escaped", true, false, QByteArray("A\r\0", 3),
         bytes({'A', 0x18, 'M', 0x18, '@'})},
        {"NUL plain without telnet", false, false, QByteArray("\0", 1), QByteArray("\0", 1)},
        {"ZDLE, DLE, XON, XOFF always escaped", false, false, bytes({0x18, 0x10, 0x11, 0x13, 0x98, 0x91}),
         bytes({0x18, 0x58, 0x18, 0x50, 0x18, 0x51, 0x18, 0x53, 0x18, 0xD8, 0x18, 0xD1})},
        {"other controls plain without ESCCTL", false, false, bytes({0x01, 0x1B, 0x85}), bytes({0x01, 0x1B, 0x85})},
        {"ESCCTL: every control byte", false, true, bytes({0x01, 0x1B, 0x85, 0x20, 0x7F}),
         bytes({0x18, 0x41, 0x18, 0x5B, 0x18, 0xC5, 0x20, 0x7F})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TZEncoder enc;
        enc.Configure(c.telnet, c.escctl);
        QByteArray out;
        enc.Subpacket(out, c.data.constData(), c.data.size(), ZCRCE, true);
        EXPECT_EQ(out.left(c.wire.size()), c.wire);
        EXPECT_EQ(out.mid(c.wire.size(), 2), bytes({0x18, ZCRCE}));
    }
}

// Whatever is sent, in any mode and any chunking, reads back the same,
// with its frame end and a sound CRC.
TEST(ZReaderTest, RoundTrip)
{
    QRandomGenerator gen(42);
    for (const int size : {0, 1, 1000, 4096, TZReader::SubpacketMax}) {
        QByteArray data(size, Qt::Uninitialized);
        for (char &c : data)
            c = char(gen.bounded(256));
        for (const bool telnet : {false, true})
            for (const bool escctl : {false, true})
                for (const bool crc32 : {false, true}) {
                    SCOPED_TRACE(QStringLiteral("size %1 telnet %2 escctl %3 crc32 %4")
                                     .arg(size).arg(telnet).arg(escctl).arg(crc32).toStdString());
                    TZEncoder enc;
                    enc.Configure(telnet, escctl);
                    QByteArray wire;
                    enc.BinaryHeader(wire, TZHeader::At(ZDATA, 77), crc32);
                    enc.Subpacket(wire, data.constData(), data.size(), ZCRCG, crc32);
                    enc.Subpacket(wire, data.constData(), data.size() / 2, ZCRCE, crc32);
                    TZReader r;
                    r.Reset(telnet);
                    // Header first; then the two subpackets.
                    qsizetype used = 0;
                    ASSERT_EQ(r.Read(wire.constData(), wire.size(), used), TZReader::zrHeader);
                    EXPECT_TRUE(r.HeaderOk());
                    EXPECT_EQ(r.Header().Position(), 77u);
                    r.ExpectSubpacket(crc32);
                    const Read got = readAll(r, wire.mid(used), size < 5000);
                    ASSERT_EQ(got.events.size(), 2);
                    EXPECT_TRUE(got.ok);
                    EXPECT_EQ(got.data, data.left(size / 2));
                    EXPECT_EQ(r.FrameEnd(), ZCRCE);
                }
    }
}

TEST(ZReaderTest, DecodingRules)
{
    struct Case {
        const char *name;
        bool telnet;
        QByteArray wireData; // raw bytes of a subpacket's data, as they arrive
        QByteArray data;     // what must be stored
    };
    const Case cases[] = {
        {"IAC IAC is one 0xFF over telnet", true, bytes({'a', 0xFF, 0xFF, 'b'}), bytes({'a', 0xFF, 'b'})},
        {"FF FF FF FF gives FF FF", true, bytes({0xFF, 0xFF, 0xFF, 0xFF}), bytes({0xFF, 0xFF})},
        {"0xFF stays single without telnet", false, bytes({0xFF, 0xFF}), bytes({0xFF, 0xFF})},
        {"NUL after CR is data", true, QByteArray("\r\0x", 3), QByteArray("\r\0x", 3)},
        {"XON and XOFF are noise", false, bytes({'a', 0x11, 'b', 0x93, 'c'}), "abc"},
        {"ZDLE l and m", false, bytes({0x18, 'l', 0x18, 'm'}), bytes({0x7F, 0xFF})},
        {"four CAN then data do not cancel", false, bytes({0x18, 0x18, 0x18, 0x18, 'A'}), bytes({0x01})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The CRC is computed over what must be stored, so a wrong decoding
        // also shows as a damaged subpacket.
        TZEncoder enc;
        enc.Configure(false, false);
        QByteArray tail;
        enc.Subpacket(tail, c.data.constData(), c.data.size(), ZCRCW, true);
        tail = tail.mid(tail.lastIndexOf(QByteArray(1, char(0x18)) + char(ZCRCW), tail.size() - 1));
        for (const bool split : {false, true}) {
            TZReader r;
            r.Reset(c.telnet);
            r.ExpectSubpacket(true);
            const Read got = readAll(r, c.wireData + tail, split);
            ASSERT_EQ(got.events, QList<TZReader::TEvent>{TZReader::zrSubpacket});
            EXPECT_EQ(got.data, c.data);
            EXPECT_TRUE(got.ok);
        }
    }
}

TEST(ZReaderTest, CancelHeadersAndDamage)
{
    // Five ZDLE in a row cancel, wherever they come.
    for (const bool data : {false, true}) {
        TZReader r;
        r.Reset(true);
        if (data)
            r.ExpectSubpacket(true);
        EXPECT_EQ(readAll(r, QByteArray(5, 0x18) + "rest").events, QList<TZReader::TEvent>{TZReader::zrCancel});
    }

    // A host's ZRINIT, with its tail and in pieces; then the same with a
    // damaged CRC digit.
    TZReader r;
    r.Reset(true);
    Read got = readAll(r, "junk**\x18" "B0100000023be50\r\x8a\x11", true);
    ASSERT_EQ(got.events, QList<TZReader::TEvent>{TZReader::zrHeader});
    EXPECT_TRUE(got.headerOk);
    EXPECT_EQ(got.header.Type, ZRINIT);
    EXPECT_EQ(got.header.Data[3], 0x23);
    got = readAll(r, "**\x18" "B0100000023be51\r\x8a\x11");
    ASSERT_EQ(got.events, QList<TZReader::TEvent>{TZReader::zrHeader});
    EXPECT_FALSE(got.headerOk);

    // A subpacket of SubpacketMax bytes is sound; one byte more is damaged
    // at once, and the reader hunts a header again.
    TZEncoder enc;
    enc.Configure(false, false);
    for (const int size : {TZReader::SubpacketMax, TZReader::SubpacketMax + 1}) {
        const QByteArray data(size, 'x');
        QByteArray wire;
        enc.Subpacket(wire, data.constData(), size, ZCRCG, true);
        r.Reset(false);
        r.ExpectSubpacket(true);
        got = readAll(r, wire);
        ASSERT_EQ(got.events.size(), 1);
        EXPECT_EQ(got.ok, size == TZReader::SubpacketMax);
        EXPECT_EQ(r.SubpacketTooLong(), size > TZReader::SubpacketMax);
        EXPECT_EQ(r.ExpectingSubpacket(), size == TZReader::SubpacketMax);
    }

    // One changed byte makes a subpacket damaged, in either CRC.
    for (const bool crc32 : {false, true}) {
        QByteArray wire;
        enc.Subpacket(wire, "hello", 5, ZCRCW, crc32);
        wire[1] = 'a';
        r.Reset(false);
        r.ExpectSubpacket(crc32);
        got = readAll(r, wire);
        ASSERT_EQ(got.events.size(), 1);
        EXPECT_FALSE(got.ok);
    }
}
