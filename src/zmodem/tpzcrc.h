#pragma once
// The two checksums of ZModem frames, each kept as a 256-entry table.
//
// CRC-16 is the XMODEM form: polynomial 0x1021, initial value 0, no
// reflection, sent high byte first. Run over a block followed by its own
// two CRC bytes it gives 0.
//
// CRC-32 is the one of IEEE 802.3 and zlib: reflected, initial value all
// ones, sent inverted, lowest byte first. The register is kept
// uninverted; invert it when it is sent or compared.

#include <array>
#include <cstddef>
#include <cstdint>

namespace trevant {

extern const std::array<uint16_t, 256> Crc16Table;
extern const std::array<uint32_t, 256> Crc32Table;

inline uint16_t UpdCrc(uint8_t b, uint16_t crc)
{
    return uint16_t((crc << 8) ^ Crc16Table[((crc >> 8) ^ b) & 0xFF]);
}

inline uint32_t UpdC32(uint8_t b, uint32_t crc)
{
    return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

uint16_t Crc16(const void *data, size_t len, uint16_t crc = 0);
// The register after the bytes, not inverted: start with 0xFFFFFFFF and
// invert the result for the usual CRC-32 value.
uint32_t Crc32(const void *data, size_t len, uint32_t crc = 0xFFFFFFFFu);

} // namespace trevant
