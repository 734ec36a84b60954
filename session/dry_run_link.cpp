#include "session/dry_run_link.h"

#include <cerrno>

#include "download/protocol.h"

LinkStatus CDryRunLink::Open(const std::string& portName) {
    m_portName = portName;
    return LinkStatus::Success();
}

LinkStatus CDryRunLink::WriteByte(std::uint8_t byte) {
    return WriteBlock(&byte, 1);
}

LinkStatus CDryRunLink::WriteBlock(const std::uint8_t* data, std::uint8_t count) {
    m_written.emplace_back(data, data + count);
    ++m_unanswered;
    return LinkStatus::Success();
}

LinkStatus CDryRunLink::ReadByte(std::uint8_t& byte) {
    byte = 0;
    if (m_unanswered == 0) {
        return LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
    }
    --m_unanswered;
    byte = kAcknowledgeByte;
    return LinkStatus::Success();
}
