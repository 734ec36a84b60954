#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/serial_port_interface.h"

// A port that opens nothing and plays a target that accepts everything: each write is recorded
// and answered with the acknowledge byte, and a read with no write before it finds nothing, as
// the stray-byte read does on a quiet line. Running the download sequence against it gives the
// exact list of what a download would send.
class CDryRunPort : public ISerialPort {
public:
    int Open(std::string portName) override;
    int Configure(std::uint32_t baudRate, std::uint8_t byteSize, std::uint32_t parityCheck,
                  std::uint8_t parity, std::uint8_t stopBits) override;
    int SetTimeouts(std::uint32_t readInterval, std::uint32_t readTotalMultiplier,
                    std::uint32_t readTotalConstant, std::uint32_t writeTotalMultiplier,
                    std::uint32_t writeTotalConstant) override;
    int WriteByte(std::uint8_t byte) override;
    int WriteBlock(std::uint8_t count, const std::uint8_t* data) override;
    int ReadByte(std::uint8_t* byte) override;
    int Close() override;

    // Every write in order: the sync byte, then the blocks.
    const std::vector<std::vector<std::uint8_t>>& Writes() const { return m_writes; }
    // Reply bytes the target sent back.
    int Replies() const { return m_replies; }
    // Reads that found nothing and waited the whole reply time.

private:
    std::vector<std::vector<std::uint8_t>> m_writes;
    bool m_replyPending = false;
    int m_replies = 0;
};
