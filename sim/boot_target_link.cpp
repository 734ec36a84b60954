#include "sim/boot_target_link.h"

#include <cerrno>
#include <chrono>

#include "sim/boot_target.h"

CBootTargetLink::CBootTargetLink(CBootTarget* target, std::string devicePath)
    : m_target(target), m_devicePath(std::move(devicePath)) {}

LinkStatus CBootTargetLink::Open(const std::string& /*portName*/) {
    if (m_target == nullptr) {
        return LinkStatus::Failed(LinkFailure::kOpen, ENOENT);
    }
    m_open = true;
    m_replies.clear();
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::Configure(const LineSettings& settings) {
    m_baudRate = settings.baudRate;
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::SetTimeouts(const LineTimeouts& /*timeouts*/) {
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::WriteByte(std::uint8_t byte) {
    return Write(&byte, 1);
}

LinkStatus CBootTargetLink::WriteBlock(const std::uint8_t* data, std::uint8_t count) {
    return Write(data, count);
}

LinkStatus CBootTargetLink::Write(const std::uint8_t* data, std::size_t count) {
    if (!m_open || m_gone) {
        return LinkStatus::Failed(LinkFailure::kWrite, m_gone ? EIO : EBADF);
    }
    for (std::size_t i = 0; i < count && !m_gone; ++i) {
        // The machine's clock as the arrival time: it only grows, also from one link on a board
        // to the next, and a block written in one call arrives without a pause inside it.
        const auto arrival = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        const auto reaction = m_target->Receive(data[i], arrival);
        if (reaction.reply) {
            m_replies.push_back(*reaction.reply);
        }
        m_gone = reaction.hangUp;
    }
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::SetModemLine(ModemLine, bool) {
    // The board in the process has no reset wired to the lines; they change nothing.
    if (!m_open) {
        return LinkStatus::Failed(LinkFailure::kModemLine, EBADF);
    }
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::ReadByte(std::uint8_t& byte) {
    byte = 0;
    if (!m_replies.empty()) {
        byte = m_replies.front();
        m_replies.pop_front();
        return LinkStatus::Success();
    }
    if (m_gone) {
        return LinkStatus::Failed(LinkFailure::kRead, EIO);
    }
    return LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
}

LinkStatus CBootTargetLink::DiscardInput() {
    if (!m_open || m_gone) {
        return LinkStatus::Failed(LinkFailure::kRead, m_gone ? EIO : EBADF);
    }
    m_replies.clear();
    return LinkStatus::Success();
}

LinkStatus CBootTargetLink::InputWaiting(std::size_t& count) {
    count = 0;
    if (!m_open || m_gone) {
        return LinkStatus::Failed(LinkFailure::kRead, m_gone ? EIO : EBADF);
    }
    count = m_replies.size();
    return LinkStatus::Success();
}

void CBootTargetLink::Close() {
    m_open = false;
    m_replies.clear();
}
