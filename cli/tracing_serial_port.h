#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/serial_port_interface.h"

// Wraps the real port: passes every call through unchanged, counts the bytes on the wire for the
// progress bar, remembers the last block and reply so that a failure can be explained, and, when
// given a trace sink, describes every call, block and reply as one line.
class CTracingSerialPort : public ISerialPort {
public:
    using TraceSink = std::function<void(const std::string&)>;

    // trace may be empty: then nothing is described.
    CTracingSerialPort(ISerialPort& port, TraceSink trace);

    // Called after a successful Configure, for a line about the port's state there.
    void SetConfiguredNote(std::function<std::string()> note) {
        m_configuredNote = std::move(note);
    }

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
    bool DeviceGone() const override { return m_port.DeviceGone(); }

    std::uint64_t BytesOnWire() const { return m_bytesSent + m_bytesReceived; }
    // The last byte received.
    std::uint8_t LastReply() const { return m_lastReply; }
    // The last block written, described, and how many times in a row it went out.
    const std::string& LastBlock() const { return m_lastBlock; }
    int LastBlockTransmissions() const { return m_transmissions; }

private:
    void Written(const std::uint8_t* data, std::size_t count, int result);
    void Trace(const std::string& line) const;

    ISerialPort& m_port;
    TraceSink m_trace;
    std::function<std::string()> m_configuredNote;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_bytesReceived = 0;
    bool m_hasReply = false;
    std::uint8_t m_lastReply = 0;
    std::vector<std::uint8_t> m_lastBytes;
    std::string m_lastBlock;
    int m_transmissions = 0;
    int m_dataAddress = 0;
    bool m_writtenSinceOpen = false;
};
