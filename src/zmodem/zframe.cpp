/*
 * Encodes ZModem headers and data subpackets into an output buffer and decodes the received
 * stream. TZEncoder escapes bytes by a table built in Configure; its Put functions write into room
 * the caller has reserved and return the new end. TZReader is a state machine fed by Read, which
 * returns at each header, subpacket or cancel with used set just past the byte that ended it;
 * after zrHeader the caller chooses ExpectSubpacket or ExpectHeader, and headerOk and subpacketOk
 * hold the check results.
 */
#include "zmodem/zframe.h"

#include "zmodem/tpzcrc.h"

#include <algorithm>
#include <cstring>

namespace trevant {

namespace {

const char HexDigits[] = "0123456789abcdef";

int HexValue(uint8_t b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

bool IsFrameEnd(uint8_t b)
{
    return b >= ZCRCE && b <= ZCRCW;
}

// The byte after ZDLE.
uint8_t Unescape(uint8_t b)
{
    switch (b) {
    case 'l': return 0x7F;
    case 'm': return 0xFF;
    default: return b ^ 0x40;
    }
}

uint32_t LittleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// ---------------------------------------------------------------- encoder

void TZEncoder::Configure(bool telnetMode, bool escapeAll)
{
    telnet = telnetMode;
    escapeControls = escapeAll;
    lastSent = 0;
    for (int b = 0; b < 256; ++b) {
        const int low = b & 0x7F;
        // Always escaped: ZDLE, 0x10, XON and XOFF, each with or without the high bit, since the
        // reader drops raw XON and XOFF; escapeAll adds every byte with bits 5 and 6 clear
        // (0x00-0x1F, 0x80-0x9F); telnet adds exactly 0x00 and 0x0D.
        mustEscape[b] = low == ZDLE || low == 0x10 || low == XON || low == XOFF ||
                        (escapeAll && (b & 0x60) == 0) || (telnet && (b == 0x00 || b == 0x0D));
    }
}

char *TZEncoder::PutTelnet(char *p, uint8_t b) const
{
    *p++ = char(b);
    if (telnet) {
        if (b == 0xFF)
            *p++ = char(0xFF);
        else if (b == 0x0D)
            *p++ = 0;
    }
    return p;
}

char *TZEncoder::PutEscaped(char *p, uint8_t b)
{
    // A CR after an '@', both compared without the high bit, is also escaped; lastSent holds the
    // byte as sent, after the XOR, so '@' then CR goes out as '@', ZDLE, 0x4D.
    if (mustEscape[b] || ((b & 0x7F) == 0x0D && (lastSent & 0x7F) == '@')) {
        *p++ = char(ZDLE);
        b ^= 0x40;
    }
    lastSent = b;
    return PutTelnet(p, b);
}

void TZEncoder::Plain(QByteArray &out, const QByteArray &bytes)
{
    const qsizetype start = out.size();
    out.resize(start + bytes.size() * 2);
    char *p = out.data() + start;
    for (char c : bytes)
        p = PutTelnet(p, uint8_t(c));
    out.resize(p - out.constData());
}

void TZEncoder::HexHeader(QByteArray &out, const TZHeader &h)
{
    // Type and four data bytes, then CRC-16 high byte first; hex headers always use CRC-16 and
    // send each byte as two lowercase digits.
    uint8_t bytes[7] = {h.Type, h.Data[0], h.Data[1], h.Data[2], h.Data[3]};
    const uint16_t crc = Crc16(bytes, 5);
    bytes[5] = uint8_t(crc >> 8);
    bytes[6] = uint8_t(crc);
    QByteArray text("**\x18" "B");
    for (uint8_t b : bytes)
        text.append(HexDigits[b >> 4]).append(HexDigits[b & 15]);
    text.append("\r\n");
    // Every hex header but ZACK and ZFIN ends with an XON.
    if (h.Type != ZACK && h.Type != ZFIN)
        text.append(char(XON));
    Plain(out, text);
}

void TZEncoder::BinaryHeader(QByteArray &out, const TZHeader &h, bool crc32)
{
    uint8_t bytes[9] = {h.Type, h.Data[0], h.Data[1], h.Data[2], h.Data[3]};
    int count = 5;
    if (crc32) {
        // CRC-32 is sent inverted, lowest byte first; CRC-16 goes high byte first.
        const uint32_t crc = ~Crc32(bytes, 5);
        for (int i = 0; i < 4; ++i)
            bytes[count++] = uint8_t(crc >> (8 * i));
    } else {
        const uint16_t crc = Crc16(bytes, 5);
        bytes[count++] = uint8_t(crc >> 8);
        bytes[count++] = uint8_t(crc);
    }
    const qsizetype start = out.size();
    out.resize(start + 3 + count * 2);
    char *p = out.data() + start;
    *p++ = char(ZPAD);
    *p++ = char(ZDLE);
    *p++ = char(crc32 ? ZBIN32 : ZBIN);
    for (int i = 0; i < count; ++i)
        p = PutEscaped(p, bytes[i]);
    out.resize(p - out.constData());
}

void TZEncoder::Subpacket(QByteArray &out, const char *data, qsizetype len, uint8_t end, bool crc32)
{
    const qsizetype start = out.size();
    // Each byte takes at most two on the wire: ZDLE and its escaped form,
    // or a doubled 0xFF.
    out.resize(start + len * 2 + 16);
    // The 16 spare bytes hold the trailer: ZDLE and the end byte (2), four CRC bytes at two each
    // (8) and an XON (1).
    char *p = out.data() + start;
    const auto *in = reinterpret_cast<const uint8_t *>(data);
    if (crc32) {
        uint32_t crc = 0xFFFFFFFFu;
        for (qsizetype i = 0; i < len; ++i) {
            crc = UpdC32(in[i], crc);
            p = PutEscaped(p, in[i]);
        }
        *p++ = char(ZDLE);
        *p++ = char(end);
        // The end byte is covered by the CRC that follows it.
        crc = ~UpdC32(end, crc);
        for (int i = 0; i < 4; ++i)
            p = PutEscaped(p, uint8_t(crc >> (8 * i)));
    } else {
        uint16_t crc = 0;
        for (qsizetype i = 0; i < len; ++i) {
            crc = UpdCrc(in[i], crc);
            p = PutEscaped(p, in[i]);
        }
        *p++ = char(ZDLE);
        *p++ = char(end);
        crc = UpdCrc(end, crc);
        p = PutEscaped(p, uint8_t(crc >> 8));
        p = PutEscaped(p, uint8_t(crc));
        if (end == ZCRCW)
            *p++ = char(XON);
    }
    out.resize(p - out.constData());
}

// ---------------------------------------------------------------- reader

void TZReader::Reset(bool telnetMode)
{
    *this = TZReader();
    // Every field returns to its default; only the telnet flag is set again.
    telnet = telnetMode;
}

void TZReader::ExpectHeader()
{
    mode = mHunt;
    escape = false;
}

void TZReader::ExpectSubpacket(bool useCrc32)
{
    mode = mData;
    escape = false;
    crc32 = useCrc32;
    dataLen = 0;
    crc = crc32 ? 0xFFFFFFFFu : 0;
    crcCount = 0;
    tooLong = false;
    restart = false;
}

namespace {

// Bytes that need more than storing inside a subpacket's data.
constexpr std::array<bool, 256> MakeSpecial()
{
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = b == 0xFF || b == ZDLE || (b & 0x7F) == XON || (b & 0x7F) == XOFF;
    return t;
}
constexpr std::array<bool, 256> Special = MakeSpecial();

} // namespace

TZReader::TEvent TZReader::Read(const char *p, qsizetype n, qsizetype &used)
{
    for (qsizetype i = 0; i < n; ++i) {
        // Plain data bytes, the bulk of a transfer, are stored in one run.
        if (mode == mData && !escape && !restart && !Special[uint8_t(p[i])]) {
            qsizetype j = i;
            // room ends the run where the buffer fills: with dataLen at SubpacketMax it equals i,
            // nothing is taken, and DataByte reports the overflow.
            const qsizetype room = std::min<qsizetype>(n, i + SubpacketMax - dataLen);
            if (crc32) {
                for (; j < room && !Special[uint8_t(p[j])]; ++j)
                    crc = UpdC32(uint8_t(p[j]), crc);
            } else {
                uint16_t c = uint16_t(crc);
                for (; j < room && !Special[uint8_t(p[j])]; ++j)
                    c = UpdCrc(uint8_t(p[j]), c);
                crc = c;
            }
            if (j > i) {
                std::memcpy(data.data() + dataLen, p + i, size_t(j - i));
                dataLen += int(j - i);
                cancelCount = 0;
                prevFF = false;
                i = j - 1;
                continue;
            }
        }
        const uint8_t b = uint8_t(p[i]);
        if (telnet) {
            // In telnet mode the second 0xFF of a pair is dropped; a lone 0xFF goes on.
            if (b == 0xFF && prevFF) {
                prevFF = false;
                continue;
            }
            prevFF = b == 0xFF;
        }
        if (b == ZDLE) {
            // Five ZDLE bytes in a row, in any mode, cancel the transfer and leave the reader
            // hunting for a header.
            if (++cancelCount >= 5) {
                cancelCount = 0;
                ExpectHeader();
                used = i + 1;
                return zrCancel;
            }
        } else {
            cancelCount = 0;
        }
        if ((b & 0x7F) == XON || (b & 0x7F) == XOFF)
            continue;
        // Modes ordered from mData upward read subpacket data or its CRC.
        const TEvent ev = mode >= mData ? DataByte(b) : HeaderByte(b);
        if (ev != zrNone) {
            used = i + 1;
            return ev;
        }
    }
    used = n;
    return zrNone;
}

TZReader::TEvent TZReader::HeaderByte(uint8_t b)
{
    switch (mode) {
    case mHunt:
        // A header starts ZPAD, ZDLE, format byte; repeated ZPADs keep waiting and anything else
        // starts over.
        if (b == ZPAD)
            mode = mPad;
        return zrNone;
    case mPad:
        if (b == ZDLE)
            mode = mFormat;
        else if (b != ZPAD)
            mode = mHunt;
        return zrNone;
    case mFormat:
        if (b == ZHEX || b == ZBIN || b == ZBIN32) {
            format = b;
            collectedCount = 0;
            escape = false;
            mode = mCollect;
        } else {
            mode = b == ZPAD ? mPad : mHunt;
        }
        return zrNone;
    default:
        break;
    }

    // mCollect
    if (format == ZHEX) {
        // A hex header is 14 digits for 7 bytes; a non-digit drops it, back to mPad if it is a
        // ZPAD so a new header can begin there.
        const int v = HexValue(b);
        if (v < 0) {
            mode = b == ZPAD ? mPad : mHunt;
            return zrNone;
        }
        collected[collectedCount++] = uint8_t(v);
        return collectedCount == 14 ? FinishHeader() : zrNone;
    }
    if (escape) {
        // A repeated ZDLE keeps the escape pending; a frame-end byte abandons the header.
        if (b == ZDLE)
            return zrNone;
        escape = false;
        if (IsFrameEnd(b)) {
            mode = mHunt;
            return zrNone;
        }
        b = Unescape(b);
    } else if (b == ZDLE) {
        escape = true;
        return zrNone;
    }
    collected[collectedCount++] = b;
    // Binary headers hold 7 bytes with CRC-16, 9 with CRC-32.
    return collectedCount == (format == ZBIN ? 7 : 9) ? FinishHeader() : zrNone;
}

TZReader::TEvent TZReader::FinishHeader()
{
    uint8_t bytes[9];
    if (format == ZHEX) {
        for (int i = 0; i < 7; ++i)
            bytes[i] = uint8_t(collected[2 * i] << 4 | collected[2 * i + 1]);
        // Residue check: CRC-16 over the type, four data bytes and their own CRC gives 0 when
        // intact.
        headerOk = Crc16(bytes, 7) == 0;
    } else {
        for (int i = 0; i < collectedCount; ++i)
            bytes[i] = collected[i];
        if (format == ZBIN)
            headerOk = Crc16(bytes, 7) == 0;
        else
            headerOk = ~Crc32(bytes, 5) == LittleEndian32(bytes + 5);
    }
    // The header is stored even when its check failed; headerOk tells which.
    header.Type = bytes[0];
    for (int i = 0; i < 4; ++i)
        header.Data[i] = bytes[1 + i];
    mode = mHunt;
    return zrHeader;
}

TZReader::TEvent TZReader::DataByte(uint8_t b)
{
    if (mode == mData) {
        // The previous subpacket stayed readable until now; buffer and register restart on the
        // first byte of the next.
        if (restart) {
            restart = false;
            dataLen = 0;
            crc = crc32 ? 0xFFFFFFFFu : 0;
        }
        if (escape) {
            if (b == ZDLE)
                return zrNone;
            escape = false;
            // ZDLE plus a frame-end byte ends the data; the end byte enters the CRC, and the CRC
            // bytes follow.
            if (IsFrameEnd(b)) {
                frameEnd = b;
                crc = crc32 ? UpdC32(b, crc) : UpdCrc(b, uint16_t(crc));
                crcCount = 0;
                mode = mCrc;
                return zrNone;
            }
            b = Unescape(b);
        } else if (b == ZDLE) {
            escape = true;
            return zrNone;
        }
        // A byte past SubpacketMax fails the subpacket before its end marker.
        if (dataLen == SubpacketMax) {
            tooLong = true;
            return FinishSubpacket(false);
        }
        data[size_t(dataLen++)] = char(b);
        crc = crc32 ? UpdC32(b, crc) : UpdCrc(b, uint16_t(crc));
        return zrNone;
    }

    // mCrc
    if (escape) {
        if (b == ZDLE)
            return zrNone;
        escape = false;
        // A frame end among the CRC bytes fails the subpacket.
        if (IsFrameEnd(b))
            return FinishSubpacket(false);
        b = Unescape(b);
    } else if (b == ZDLE) {
        escape = true;
        return zrNone;
    }
    crcBytes[size_t(crcCount++)] = b;
    if (crc32) {
        if (crcCount < 4)
            return zrNone;
        return FinishSubpacket(~crc == LittleEndian32(crcBytes.data()));
    }
    if (crcCount < 2)
        return zrNone;
    // Residue check: the two received CRC bytes fed into the register leave 0.
    const uint16_t residue = UpdCrc(crcBytes[1], UpdCrc(crcBytes[0], uint16_t(crc)));
    return FinishSubpacket(residue == 0);
}

TZReader::TEvent TZReader::FinishSubpacket(bool ok)
{
    subpacketOk = ok && !tooLong;
    escape = false;
    // Only an intact ZCRCG or ZCRCQ subpacket keeps the reader in data mode; any other end, a bad
    // CRC or an overflow returns it to header hunting.
    if (subpacketOk && (frameEnd == ZCRCG || frameEnd == ZCRCQ)) {
        // The next subpacket follows at once; this one stays readable until
        // its first byte arrives.
        mode = mData;
        restart = true;
        crcCount = 0;
    } else {
        mode = mHunt;
    }
    return zrSubpacket;
}

} // namespace trevant
