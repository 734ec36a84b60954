#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "download/byte_link.h"

// A line that opens no device and acknowledges every byte and block it is given, keeping what
// was written. The dry run is a transfer over this line, so what it shows is what a download
// sends, and the two cannot drift apart.
class CDryRunLink : public IByteLink {
public:
    LinkStatus Open(const std::string& portName) override;
    LinkStatus Configure(const LineSettings&) override { return LinkStatus::Success(); }
    LinkStatus SetTimeouts(const LineTimeouts&) override { return LinkStatus::Success(); }
    LinkStatus WriteByte(std::uint8_t byte) override;
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override;
    // The acknowledge for each write; nothing before the first (the stray-byte read finds none
    // and does not wait).
    LinkStatus ReadByte(std::uint8_t& byte) override;
    // The dry run opens no device: there is no line to set, and nothing to fail.
    LinkStatus SetModemLine(ModemLine, bool) override { return LinkStatus::Success(); }
    // Nothing ever waits unread: every reply is the acknowledge for a write.
    LinkStatus DiscardInput() override { return LinkStatus::Success(); }
    LinkStatus InputWaiting(std::size_t& count) override {
        count = 0;
        return LinkStatus::Success();
    }
    void Close() override {}
    std::string DevicePath() const override { return m_portName; }

    // Every write in order: the sync byte, then each block as it went out.
    const std::vector<std::vector<std::uint8_t>>& Written() const { return m_written; }

private:
    std::string m_portName;
    std::vector<std::vector<std::uint8_t>> m_written;
    int m_unanswered = 0;  // writes not yet acknowledged
};
