#pragma once

#include <cstdint>

#include "download/protocol.h"

// Builds the bootstrap loader's blocks one at a time in a transmit buffer, each closed with an
// XOR checksum, and holds the EEPROM programming routine that the download carries.
class CBootBlock {
public:
    CBootBlock();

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
