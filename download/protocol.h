#pragma once

#include <cstddef>
#include <cstdint>

// The bootstrap loader's dialogue: every constant of the protocol, defined once.

// Bytes and block layout.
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

// Payload bytes of every data block the download sends.
inline constexpr std::uint8_t kBlockSize = 64;

// The scan examines image addresses 0000-1FFF; the progress range holds one position per
// examined address and 256 for the EEPROM routine.
inline constexpr int kScanEnd = 0x2000;
inline constexpr int kProgressTop = kScanEnd + 256;  // 8448

// Acknowledge rule: the first transmission of a block and 16 repetitions, each followed by a
// wait of at most one reply time for the answer.
inline constexpr int kTransmissionLimit = 17;
inline constexpr std::uint32_t kReplyTimeoutMs = 100;

// Line format: 8 data bits, no parity, one stop bit, so a byte takes 10 bit times on the wire.
inline constexpr std::uint8_t kDataBits = 8;
inline constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

// Destination codes of the link settings; the code's low byte is the final header's mode byte.
inline constexpr std::int32_t kEepromDestination = 1;  // adds the EEPROM programming routine
inline constexpr std::int32_t kSramDestination = 2;

// The target address a header block announces.
inline int HeaderAddress(const std::uint8_t* header) {
    return (header[kHeaderAddressHighOffset] << 8) | header[kHeaderAddressLowOffset];
}
