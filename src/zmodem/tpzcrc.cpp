/*
 * Builds the CRC-16 and CRC-32 lookup tables at compile time and runs them over buffers one byte
 * at a time; passing the previous result as crc continues a checksum across pieces.
 */
#include "zmodem/tpzcrc.h"

namespace trevant {

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // Most significant bit first: the byte enters the register's high half and is shifted out
        // through eight steps.
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[i] = uint16_t(crc);
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        t[i] = crc;
    }
    return t;
}

} // namespace

// constinit guarantees constant initialization, so the tables are filled before any dynamic
// initializer uses them.
constinit const std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constinit const std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

uint16_t Crc16(const void *data, size_t len, uint16_t crc)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i)
        crc = UpdCrc(p[i], crc);
    return crc;
}

uint32_t Crc32(const void *data, size_t len, uint32_t crc)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; ++i)
        crc = UpdC32(p[i], crc);
    return crc;
}

} // namespace trevant
