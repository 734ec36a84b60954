#include "cli/dry_run_port.h"

#include "download/boot_block.h"

int CDryRunPort::Open(std::string /*portName*/) {
    return 1;
}

int CDryRunPort::Configure(std::uint32_t /*baudRate*/, std::uint8_t /*byteSize*/,
                           std::uint32_t /*parityCheck*/, std::uint8_t /*parity*/,
                           std::uint8_t /*stopBits*/) {
    return 1;
}

int CDryRunPort::SetTimeouts(std::uint32_t /*readInterval*/, std::uint32_t /*readTotalMultiplier*/,
                             std::uint32_t /*readTotalConstant*/,
                             std::uint32_t /*writeTotalMultiplier*/,
                             std::uint32_t /*writeTotalConstant*/) {
    return 1;
}

int CDryRunPort::WriteByte(std::uint8_t byte) {
    m_writes.push_back({byte});
    m_replyPending = true;
    return 1;
}

int CDryRunPort::WriteBlock(std::uint8_t count, const std::uint8_t* data) {
    m_writes.emplace_back(data, data + count);
    m_replyPending = true;
    return 1;
}

int CDryRunPort::ReadByte(std::uint8_t* byte) {
    *byte = 0;
    if (!m_replyPending) {
        return 0;
    }
    m_replyPending = false;
    ++m_replies;
    *byte = kAcknowledgeByte;
    return 1;
}

int CDryRunPort::Close() {
    return 1;
}
