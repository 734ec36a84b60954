#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the bootstrap loader's dialogue.
inline constexpr std::uint8_t kSyncByte = 0x80;
inline constexpr std::uint8_t kAcknowledgeByte = 0x55;
inline constexpr std::uint8_t kHeaderBlockType = 0x00;
inline constexpr std::uint8_t kDataBlockType = 0x02;
inline constexpr std::uint8_t kHeaderLength = 8;
inline constexpr std::uint8_t kDataBlockOverhead = 3;  // type, count, checksum

// Byte offsets inside a header block (the final header included) and a data block.
inline constexpr std::size_t kHeaderModeOffset = 1;
inline constexpr std::size_t kHeaderAddressHighOffset = 2;
inline constexpr std::size_t kHeaderAddressLowOffset = 3;
inline constexpr std::size_t kHeaderLengthOffset = 4;  // length of the data block that follows
inline constexpr std::size_t kDataPayloadOffset = 2;

// The target address a header block announces.
inline int HeaderAddress(const std::uint8_t* header) {
    return (header[kHeaderAddressHighOffset] << 8) | header[kHeaderAddressLowOffset];
}

// Builds the bootstrap loader's blocks one at a time in a transmit buffer, each closed with an
// XOR checksum, and holds the EEPROM programming routine that the download carries.
class CBootBlock {
public:
    CBootBlock();
    virtual ~CBootBlock() = default;

    // Header block announcing a data block of length - 1 payload bytes for address (low 16 bits).
    void BuildHeader(int address, std::uint8_t length);
    // Data block: count bytes from source, then zeros up to the payload of the last header.
    void BuildData(std::uint8_t count, const std::uint8_t* source);
    // Final header carrying the destination code as its mode byte.
    void BuildFinal(std::uint8_t mode);
    // Sets byte n to the XOR of bytes 0 .. n-1.
    void Checksum(std::uint8_t n);

    std::uint8_t m_buffer[256];
    std::uint8_t m_routine[256];
    std::uint8_t m_length;
};
