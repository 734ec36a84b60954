#include "cli/tracing_serial_port.h"

#include <algorithm>
#include <cstdio>

#include "cli/download_plan.h"
#include "download/boot_block.h"

namespace {

std::string Ordinal(int n) {
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

}  // namespace

CTracingSerialPort::CTracingSerialPort(ISerialPort& port, TraceSink trace)
    : m_port(port), m_trace(std::move(trace)) {}

void CTracingSerialPort::Trace(const std::string& line) const {
    if (m_trace) {
        m_trace(line);
    }
}

int CTracingSerialPort::Open(std::string portName) {
    const int result = m_port.Open(portName);
    m_writtenSinceOpen = false;
    Trace("open " + portName + (result != 0 ? "" : ": failed"));
    return result;
}

int CTracingSerialPort::Configure(std::uint32_t baudRate, std::uint8_t byteSize,
                                  std::uint32_t parityCheck, std::uint8_t parity,
                                  std::uint8_t stopBits) {
    const int result = m_port.Configure(baudRate, byteSize, parityCheck, parity, stopBits);
    if (m_trace) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "configure %u baud, %u data bits, parity %u, stop bits %u%s", baudRate,
                      byteSize, parity, stopBits, result != 0 ? "" : ": failed");
        Trace(text);
        if (result != 0 && m_configuredNote) {
            Trace(m_configuredNote());
        }
    }
    return result;
}

int CTracingSerialPort::SetTimeouts(std::uint32_t readInterval, std::uint32_t readTotalMultiplier,
                                    std::uint32_t readTotalConstant,
                                    std::uint32_t writeTotalMultiplier,
                                    std::uint32_t writeTotalConstant) {
    const int result = m_port.SetTimeouts(readInterval, readTotalMultiplier, readTotalConstant,
                                          writeTotalMultiplier, writeTotalConstant);
    if (m_trace) {
        char text[96];
        std::snprintf(text, sizeof text, "time-outs %u %u %u %u %u ms%s", readInterval,
                      readTotalMultiplier, readTotalConstant, writeTotalMultiplier,
                      writeTotalConstant, result != 0 ? "" : ": failed");
        Trace(text);
    }
    return result;
}

int CTracingSerialPort::WriteByte(std::uint8_t byte) {
    const int result = m_port.WriteByte(byte);
    Written(&byte, 1, result);
    return result;
}

int CTracingSerialPort::WriteBlock(std::uint8_t count, const std::uint8_t* data) {
    const int result = m_port.WriteBlock(count, data);
    Written(data, count, result);
    return result;
}

void CTracingSerialPort::Written(const std::uint8_t* data, std::size_t count, int result) {
    if (result != 0) {
        m_bytesSent += count;
    }
    // The same bytes right after an unanswered block are that block sent again.
    const bool again = std::equal(data, data + count, m_lastBytes.begin(), m_lastBytes.end()) &&
                       !(m_hasReply && m_lastReply == kAcknowledgeByte);
    m_transmissions = again ? m_transmissions + 1 : 1;
    m_lastBytes.assign(data, data + count);
    m_hasReply = false;
    m_writtenSinceOpen = true;

    std::string what = CDownloadPlan::DescribeBlock(data, count);
    if (count == kHeaderLength && what.rfind("header", 0) == 0) {
        m_dataAddress = HeaderAddress(data);
    } else if (what == "data") {
        char text[32];
        std::snprintf(text, sizeof text, "data block %04X-%04X",
                      static_cast<unsigned>(m_dataAddress),
                      static_cast<unsigned>(m_dataAddress + static_cast<int>(count) -
                                            static_cast<int>(kDataBlockOverhead) - 1));
        what = text;
    }
    m_lastBlock = what;
    if (m_trace) {
        std::string line = "-> " + what;
        if (m_transmissions > 1) {
            line += ", " + Ordinal(m_transmissions) + " time";
        }
        line += ": " + CDownloadPlan::HexBytes(data, count);
        if (result == 0) {
            line += " (write failed)";
        }
        Trace(line);
    }
}

int CTracingSerialPort::ReadByte(std::uint8_t* byte) {
    const int result = m_port.ReadByte(byte);
    m_hasReply = result != 0;
    if (result != 0) {
        ++m_bytesReceived;
        m_lastReply = *byte;
    }
    if (m_trace) {
        // The read before the sync byte only clears away a byte left from before.
        const char* what = m_writtenSinceOpen ? "" : " (stray-byte read, discarded)";
        char text[64];
        if (result != 0) {
            std::snprintf(text, sizeof text, "<- %02X%s", *byte, what);
        } else {
            std::snprintf(text, sizeof text, "<- nothing%s", what);
        }
        Trace(text);
    }
    return result;
}

int CTracingSerialPort::Close() {
    Trace("close");
    return m_port.Close();
}
