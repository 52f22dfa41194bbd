#pragma once
// ZModem framing: the bytes of headers and data subpackets on the wire, and
// the decoder that reads them back, each with the telnet escaping of the
// stream beneath.
//
// Sending (TZEncoder), every byte passes two layers:
//  - ZDLE escaping, in binary headers and data subpackets: ZDLE, DLE, XON
//    and XOFF (also with bit 7 set) always; every control byte (0x00-0x1F,
//    0x80-0x9F) when the receiver asked for ESCCTL; CR after "@"; and, over
//    telnet, NUL and CR too, since telnet servers drop or rewrite them on
//    their way to the receiving program. An escaped byte goes out as ZDLE
//    and the byte XOR 0x40.
//  - telnet: 0xFF is doubled and CR is sent as CR NUL. Only hex headers
//    still carry a raw CR (their CR LF trailer).
//
// Receiving (TZReader), every byte in turn:
//  1. telnet: a 0xFF after a 0xFF is dropped (IAC IAC gives one 0xFF). A NUL
//     after CR is kept: servers send binary data as it is and add no NUL;
//  2. cancel: the fifth ZDLE in a row cancels the transfer;
//  3. XON and XOFF (also with bit 7 set) are line noise and dropped;
//  4. a header ("*" ZDLE "A" or "C", binary; "**" ZDLE "B", hex) or a data
//     subpacket, whichever the caller expects, with its CRC checked.

#include <QByteArray>

#include <array>
#include <cstdint>

namespace trevant {

// Frame types.
enum TZFrameType : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
};

// Wire bytes.
enum : uint8_t {
    ZPAD = '*',
    ZDLE = 0x18, // also CAN
    XON = 0x11,
    XOFF = 0x13,
    ZHEX = 'B',
    ZBIN = 'A',   // binary header with CRC-16
    ZBIN32 = 'C', // binary header with CRC-32
};

// Frame ends of data subpackets, sent as ZDLE and the letter.
enum : uint8_t {
    ZCRCE = 'h', // last of a frame, a header follows
    ZCRCG = 'i', // more data follows at once
    ZCRCQ = 'j', // more data follows; acknowledge with ZACK
    ZCRCW = 'k', // end of a frame; acknowledge with ZACK, then a header follows
};

// Receiver capabilities in ZRINIT (data byte 3).
enum : uint8_t {
    CANFDX = 0x01,  // full duplex
    CANOVIO = 0x02, // can receive while writing to disk
    CANBRK = 0x04,
    CANFC32 = 0x20, // CRC-32 frames
    ESCCTL = 0x40,  // escape every control byte
    ESC8 = 0x80,
};

// What may follow a hex header before the next frame: its CR LF (LF also
// with bit 7 set), XON, and the NUL a telnet server may add after CR.
inline bool IsHeaderTail(uint8_t b)
{
    return b == '\r' || b == '\n' || b == 0x8A || b == 0x8D || b == XON || b == 0;
}

// A header: its type and four data bytes. Positions and counts are the
// four bytes read as a little-endian integer.
struct TZHeader {
    uint8_t Type = 0;
    std::array<uint8_t, 4> Data{};

    uint32_t Position() const
    {
        return uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 |
               uint32_t(Data[3]) << 24;
    }
    // A header carrying a position or count.
    static TZHeader At(uint8_t type, uint32_t value)
    {
        return {type, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}};
    }
};

class TZEncoder
{
public:
    // telnet: the stream is telnet-escaped (and NUL and CR are always
    // ZDLE-escaped); escapeControls: the receiver asked for ESCCTL.
    void Configure(bool telnet, bool escapeControls);
    bool TelnetMode() const { return telnet; }
    bool EscapesControls() const { return escapeControls; }

    // "**" ZDLE "B", type and data as lower-case hex, CRC-16, CR LF, and XON
    // unless the type is ZACK or ZFIN. Not ZDLE-escaped.
    void HexHeader(QByteArray &out, const TZHeader &h);
    // "*" ZDLE "A" with CRC-16, or "*" ZDLE "C" with CRC-32.
    void BinaryHeader(QByteArray &out, const TZHeader &h, bool crc32);
    // The data, ZDLE and the frame end, then the CRC over data and frame end.
    // A CRC-16 subpacket ended with ZCRCW is followed by XON.
    void Subpacket(QByteArray &out, const char *data, qsizetype len, uint8_t end, bool crc32);
    // Bytes through the telnet layer only.
    void Plain(QByteArray &out, const QByteArray &bytes);

private:
    char *PutTelnet(char *p, uint8_t b) const;
    char *PutEscaped(char *p, uint8_t b);

    bool telnet = true;
    bool escapeControls = false;
    std::array<bool, 256> mustEscape{};
    uint8_t lastSent = 0; // the byte last sent through ZDLE escaping, for the "@" CR rule
};

class TZReader
{
public:
    // The longest data subpacket taken; a longer one is damaged.
    static constexpr int SubpacketMax = 8192;

    enum TEvent {
        zrNone,      // the bytes ran out
        zrHeader,    // Header() is complete (HeaderOk() tells whether its CRC matched)
        zrSubpacket, // a data subpacket is complete (SubpacketOk() tells whether it is sound)
        zrCancel,    // five ZDLE in a row: the peer cancelled
    };

    // Back to hunting a header, with the telnet layer on or off.
    void Reset(bool telnetMode);
    // What comes next: a header, or a data subpacket with the CRC of the
    // header that announced it. After a sound ZCRCG or ZCRCQ subpacket the
    // next one is expected by itself; after ZCRCE, ZCRCW, a damaged
    // subpacket and every header, a header.
    void ExpectHeader();
    void ExpectSubpacket(bool crc32);
    bool ExpectingSubpacket() const { return mode == mData || mode == mCrc; }

    // Reads from p until an event completes or the n bytes are used up;
    // `used` is how many were read.
    TEvent Read(const char *p, qsizetype n, qsizetype &used);

    const TZHeader &Header() const { return header; }
    uint8_t HeaderFormat() const { return format; } // ZBIN, ZHEX or ZBIN32
    bool HeaderOk() const { return headerOk; }

    const char *Data() const { return data.data(); }
    int DataLen() const { return dataLen; }
    uint8_t FrameEnd() const { return frameEnd; }
    // The CRC matched and the subpacket was no longer than SubpacketMax.
    bool SubpacketOk() const { return subpacketOk; }
    bool SubpacketTooLong() const { return tooLong; }

private:
    enum TMode : uint8_t { mHunt, mPad, mFormat, mCollect, mData, mCrc };

    TEvent HeaderByte(uint8_t b);
    TEvent DataByte(uint8_t b);
    TEvent FinishHeader();
    TEvent FinishSubpacket(bool ok);

    bool telnet = true;
    bool prevFF = false;
    int cancelCount = 0;
    TMode mode = mHunt;
    bool escape = false;

    uint8_t format = 0;
    std::array<uint8_t, 14> collected{};
    int collectedCount = 0;
    TZHeader header;
    bool headerOk = false;

    bool crc32 = true;
    std::array<char, SubpacketMax> data{};
    int dataLen = 0;
    uint32_t crc = 0;
    std::array<uint8_t, 4> crcBytes{};
    int crcCount = 0;
    uint8_t frameEnd = 0;
    bool subpacketOk = false;
    bool tooLong = false;
    bool restart = false; // the next data byte starts a new subpacket
};

} // namespace trevant
