#include "download/boot_block.h"

#include <cstring>

#include "download/eeprom_routine.h"

CBootBlock::CBootBlock() : m_buffer{}, m_length(0) {
    std::memcpy(m_routine, kEepromRoutine.data(), sizeof m_routine);
}

void CBootBlock::BuildHeader(int address, std::uint8_t length) {
    m_length = length;
    m_buffer[0] = kHeaderBlockType;
    m_buffer[kHeaderModeOffset] = 0x00;  // zero in every header that announces a data block
    m_buffer[kHeaderAddressHighOffset] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    m_buffer[kHeaderAddressLowOffset] = static_cast<std::uint8_t>(address & 0xFF);
    m_buffer[kHeaderLengthOffset] = static_cast<std::uint8_t>(length + 2);
    m_buffer[5] = 0x00;
    m_buffer[6] = 0x00;
    Checksum(7);
}

void CBootBlock::BuildData(std::uint8_t count, const std::uint8_t* source) {
    m_buffer[0] = kDataBlockType;
    m_buffer[1] = count;
    // The payload length comes from the last header; count only limits what comes from source.
    const int payload = m_length - 1;
    for (int i = 0; i < payload; ++i) {
        m_buffer[2 + i] = i < count ? source[i] : 0x00;
    }
    Checksum(static_cast<std::uint8_t>(m_length + 1));
}

void CBootBlock::BuildFinal(std::uint8_t mode) {
    m_buffer[0] = kHeaderBlockType;
    m_buffer[1] = mode;
    m_buffer[2] = 0x00;
    m_buffer[3] = 0x00;
    m_buffer[4] = 0x00;
    m_buffer[5] = 0x00;
    m_buffer[6] = 0x00;
    m_buffer[7] = mode;  // the XOR of bytes 0-6
}

void CBootBlock::Checksum(std::uint8_t n) {
    m_buffer[n] = 0x00;
    for (int i = 0; i < n; ++i) {
        m_buffer[n] ^= m_buffer[i];
    }
}
