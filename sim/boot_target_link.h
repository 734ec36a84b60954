#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "download/byte_link.h"

class CBootTarget;

// The host's line to a simulated board in the same process: every byte written goes to the
// board's state machine at once, every reply it gives waits to be read. No device, no
// pseudo-terminal, no child process, so a session, several boards and the station run against
// boards in a test in a few milliseconds. A read that finds no reply gives up at once instead of
// waiting the reply time. A board that hangs up leaves the line gone: writes and reads then fail
// as on an unplugged adapter.
class CBootTargetLink : public IByteLink {
public:
    // target may be null: the link then leads to no device and every Open fails as for a
    // missing one. devicePath is the name the link reports.
    CBootTargetLink(CBootTarget* target, std::string devicePath);

    LinkStatus Open(const std::string& portName) override;
    LinkStatus Configure(const LineSettings& settings) override;
    LinkStatus SetTimeouts(const LineTimeouts& timeouts) override;
    LinkStatus WriteByte(std::uint8_t byte) override;
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override;
    LinkStatus ReadByte(std::uint8_t& byte) override;
    LinkStatus SetModemLine(ModemLine line, bool on) override;
    // Drops the replies not read yet; a line the board hung up fails as gone.
    LinkStatus DiscardInput() override;
    LinkStatus InputWaiting(std::size_t& count) override;
    void Close() override;
    std::string DevicePath() const override { return m_devicePath; }

    bool IsOpen() const { return m_open; }
    std::uint32_t BaudRate() const { return m_baudRate; }

private:
    LinkStatus Write(const std::uint8_t* data, std::size_t count);

    CBootTarget* m_target;
    std::string m_devicePath;
    std::deque<std::uint8_t> m_replies;
    std::uint32_t m_baudRate = 0;
    bool m_open = false;
    bool m_gone = false;  // the board hung up
};
