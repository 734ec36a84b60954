#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/byte_link.h"

// Wraps the real port: passes every call through unchanged, counts the bytes on the wire for the
// progress bar and, when given a trace sink, describes every call, block and reply as one line.
class CTracingSerialPort : public IByteLink {
public:
    using TraceSink = std::function<void(const std::string&)>;

    // trace may be empty: then nothing is described.
    CTracingSerialPort(IByteLink& port, TraceSink trace);

    // Called after a successful Configure, for a line about the port's state there.
    void SetConfiguredNote(std::function<std::string()> note) {
        m_configuredNote = std::move(note);
    }

    // "19200 baud, 8 data bits, no parity, one stop bit".
    static std::string DescribeLine(const LineSettings& settings);
    // "a read waits at most 0 ms a byte + 100 ms, writes without limit".
    static std::string DescribeTimeouts(const LineTimeouts& timeouts);

    LinkStatus Open(const std::string& portName) override;
    LinkStatus Configure(const LineSettings& settings) override;
    LinkStatus SetTimeouts(const LineTimeouts& timeouts) override;
    LinkStatus WriteByte(std::uint8_t byte) override;
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override;
    LinkStatus ReadByte(std::uint8_t& byte) override;
    LinkStatus SetModemLine(ModemLine line, bool on) override;
    LinkStatus DiscardInput() override;
    LinkStatus InputWaiting(std::size_t& count) override;
    LinkStatus ConfirmSoleUse() override;
    bool SoleUseKnown() const override { return m_port.SoleUseKnown(); }
    void KeepModemLinesAtClose() override;
    void Close() override;
    std::string DevicePath() const override { return m_port.DevicePath(); }
    std::chrono::steady_clock::time_point Now() const override { return m_port.Now(); }

    std::uint64_t BytesOnWire() const { return m_bytesSent + m_bytesReceived; }

private:
    void Written(const std::uint8_t* data, std::size_t count, bool ok);
    void Trace(const std::string& line) const;

    IByteLink& m_port;
    TraceSink m_trace;
    std::function<std::string()> m_configuredNote;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_bytesReceived = 0;
    bool m_hasReply = false;
    std::uint8_t m_lastReply = 0;
    std::vector<std::uint8_t> m_lastBytes;
    int m_transmissions = 0;
    int m_dataAddress = 0;
    bool m_writtenSinceOpen = false;
};
