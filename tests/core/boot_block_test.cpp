#include "download/boot_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "download/eeprom_routine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Prefix(const CBootBlock& block, std::size_t n) {
    return Bytes(block.m_buffer, block.m_buffer + n);
}

struct HeaderCase {
    int address;
    std::uint8_t length;
    Bytes expected;
};

TEST(BootBlockTest, HeaderBlocks) {
    const HeaderCase cases[] = {
        {0x0000, 65, {0x00, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x43}},
        {0x1234, 65, {0x00, 0x00, 0x12, 0x34, 0x43, 0x00, 0x00, 0x65}},
        {0xFF40, 65, {0x00, 0x00, 0xFF, 0x40, 0x43, 0x00, 0x00, 0xFC}},
        // Only the low 16 bits of an address go on the wire.
        {0x31234, 65, {0x00, 0x00, 0x12, 0x34, 0x43, 0x00, 0x00, 0x65}},
        // The length byte is (length + 2) modulo 256.
        {0x0100, 254, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.address);
        CBootBlock block;
        block.BuildHeader(c.address, c.length);
        EXPECT_EQ(Prefix(block, kHeaderLength), c.expected);
        EXPECT_EQ(block.m_length, c.length);
    }
}

TEST(BootBlockTest, FullDataBlocksCloseWithTheXorOfTypeCountAndPayload) {
    std::array<std::uint8_t, 64> ones{};
    ones.fill(0xFF);
    std::array<std::uint8_t, 64> ramp{};
    std::iota(ramp.begin(), ramp.end(), std::uint8_t{0});

    for (const auto* payload : {&ones, &ramp}) {
        CBootBlock block;
        block.BuildHeader(0x0000, 65);
        block.BuildData(64, payload->data());
        Bytes expected = {0x02, 0x40};
        expected.insert(expected.end(), payload->begin(), payload->end());
        expected.push_back(0x42);
        EXPECT_EQ(Prefix(block, 67), expected);
    }
}

TEST(BootBlockTest, ShortCountPadsThePayloadWithZerosToTheHeadersLength) {
    // Bytes past the count must never be read; poison them so a read would show.
    std::array<std::uint8_t, 64> source{};
    source.fill(0xEE);
    const std::uint8_t ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::copy(std::begin(ten), std::end(ten), source.begin());

    CBootBlock block;
    block.m_buffer[66] = 0x77;  // stale byte where the checksum must land
    block.BuildHeader(0x0040, 65);
    block.BuildData(10, source.data());

    Bytes expected = {0x02, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    expected.resize(66, 0x00);
    expected.push_back(0x03);  // byte 66: 02 ^ 0A ^ (1 ^ 2 ^ ... ^ 10); still 67 bytes
    EXPECT_EQ(Prefix(block, 67), expected);
}

TEST(BootBlockTest, FinalHeaderCarriesTheDestinationAsModeAndChecksum) {
    CBootBlock block;
    block.BuildHeader(0x1000, 65);
    block.BuildFinal(2);
    EXPECT_EQ(Prefix(block, kHeaderLength),
              (Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
    block.BuildFinal(1);
    EXPECT_EQ(Prefix(block, kHeaderLength),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // The final header leaves the length of the last data header alone.
    EXPECT_EQ(block.m_length, 65);
}

// CRC-32 (the common reflected polynomial EDB88320) of a buffer, for pinning a table by one
// number computed apart from the code under test.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The routine is pinned by its CRC-32 as a whole, and by the parts the EEPROM layout depends on:
// the entry at FF00 calls the port set-up at FF58, the marker sits at FFD8, and the last 32
// bytes are zero.
TEST(BootBlockTest, HoldsTheEepromRoutineByteForByte) {
    const CBootBlock block;
    EXPECT_EQ(Crc32(block.m_routine, kEepromRoutineSize), 0x648E6E48u);
    EXPECT_EQ(Bytes(block.m_routine, block.m_routine + 3), (Bytes{0x12, 0xFF, 0x58}));
    EXPECT_EQ(Bytes(block.m_routine + 0xD8, block.m_routine + 0xE0),
              (Bytes{0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(Bytes(block.m_routine + 0xE0, block.m_routine + 0x100), Bytes(32, 0x00));
}

TEST(BootBlockTest, RoutineTravelsInFourBlocksWithKnownChecksums) {
    struct RoutineBlock {
        Bytes header;
        std::uint8_t dataChecksum;
    };
    const RoutineBlock blocks[] = {
        {{0x00, 0x00, 0xFF, 0x00, 0x43, 0x00, 0x00, 0xBC}, 0x81},
        {{0x00, 0x00, 0xFF, 0x40, 0x43, 0x00, 0x00, 0xFC}, 0xC9},
        {{0x00, 0x00, 0xFF, 0x80, 0x43, 0x00, 0x00, 0x3C}, 0xA7},
        {{0x00, 0x00, 0xFF, 0xC0, 0x43, 0x00, 0x00, 0x7C}, 0x5A},
    };
    CBootBlock block;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        block.BuildHeader(kEepromRoutineAddress + 64 * k, 65);
        EXPECT_EQ(Prefix(block, kHeaderLength), blocks[k].header);
        block.BuildData(64, block.m_routine + 64 * k);
        EXPECT_EQ(block.m_buffer[1], 0x40);
        EXPECT_EQ(Bytes(block.m_buffer + 2, block.m_buffer + 66),
                  Bytes(block.m_routine + 64 * k, block.m_routine + 64 * k + 64));
        EXPECT_EQ(block.m_buffer[66], blocks[k].dataChecksum);
    }
}

}  // namespace
