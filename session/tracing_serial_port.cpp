#include "session/tracing_serial_port.h"

#include <algorithm>
#include <cstdio>

#include "download/download_plan.h"
#include "download/protocol.h"

namespace {

std::string Ordinal(int n) {
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

}  // namespace

std::string CTracingSerialPort::DescribeLine(const LineSettings& settings) {
    const char* parity = "no parity";
    switch (settings.parity) {
        case Parity::kNone:
            break;
        case Parity::kOdd:
            parity = "odd parity";
            break;
        case Parity::kEven:
            parity = "even parity";
            break;
        case Parity::kMark:
            parity = "mark parity";
            break;
        case Parity::kSpace:
            parity = "space parity";
            break;
    }
    const char* stopBits = settings.stopBits == StopBits::kOne          ? "one stop bit"
                           : settings.stopBits == StopBits::kOneAndHalf ? "one and a half stop bits"
                           : settings.stopBits == StopBits::kTwo        ? "two stop bits"
                                                                        : "unknown stop bits";
    return std::to_string(settings.baudRate) + " baud, " + std::to_string(settings.dataBits) +
           " data bits, " + parity + ", " + stopBits;
}

std::string CTracingSerialPort::DescribeTimeouts(const LineTimeouts& timeouts) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (timeouts.readInterval == 0 && timeouts.readTotalMultiplier == 0 &&
        timeouts.readTotalConstant == 0) {
        add("reads wait without limit");
    } else {
        if (timeouts.readTotalMultiplier != 0 || timeouts.readTotalConstant != 0) {
            add("a read waits at most " + std::to_string(timeouts.readTotalMultiplier) +
                " ms a byte + " + std::to_string(timeouts.readTotalConstant) + " ms");
        }
        if (timeouts.readInterval != 0) {
            add("at most " + std::to_string(timeouts.readInterval) + " ms between bytes");
        }
    }
    if (timeouts.writeTotalMultiplier == 0 && timeouts.writeTotalConstant == 0) {
        add("writes without limit");
    } else {
        add("a write waits at most " + std::to_string(timeouts.writeTotalMultiplier) +
            " ms a byte + " + std::to_string(timeouts.writeTotalConstant) + " ms");
    }
    return text;
}

CTracingSerialPort::CTracingSerialPort(IByteLink& port, TraceSink trace)
    : m_port(port), m_trace(std::move(trace)) {}

void CTracingSerialPort::Trace(const std::string& line) const {
    if (m_trace) {
        m_trace(line);
    }
}

LinkStatus CTracingSerialPort::Open(const std::string& portName) {
    LinkStatus result = m_port.Open(portName);
    m_writtenSinceOpen = false;
    Trace("open " + portName + (result.Ok() ? "" : ": failed"));
    return result;
}

LinkStatus CTracingSerialPort::Configure(const LineSettings& settings) {
    LinkStatus result = m_port.Configure(settings);
    if (m_trace) {
        Trace("configure " + DescribeLine(settings) + (result.Ok() ? "" : ": failed"));
        if (result.Ok() && m_configuredNote) {
            Trace(m_configuredNote());
        }
    }
    return result;
}

LinkStatus CTracingSerialPort::SetTimeouts(const LineTimeouts& timeouts) {
    LinkStatus result = m_port.SetTimeouts(timeouts);
    if (m_trace) {
        Trace("time-outs: " + DescribeTimeouts(timeouts) + (result.Ok() ? "" : ": failed"));
    }
    return result;
}

LinkStatus CTracingSerialPort::WriteByte(std::uint8_t byte) {
    LinkStatus result = m_port.WriteByte(byte);
    Written(&byte, 1, result.Ok());
    return result;
}

LinkStatus CTracingSerialPort::WriteBlock(const std::uint8_t* data, std::uint8_t count) {
    LinkStatus result = m_port.WriteBlock(data, count);
    Written(data, count, result.Ok());
    return result;
}

void CTracingSerialPort::Written(const std::uint8_t* data, std::size_t count, bool ok) {
    if (ok) {
        m_bytesSent += count;
    }
    // The same bytes right after an unanswered block are that block sent again.
    const bool again = std::equal(data, data + count, m_lastBytes.begin(), m_lastBytes.end()) &&
                       !(m_hasReply && m_lastReply == kAcknowledgeByte);
    m_transmissions = again ? m_transmissions + 1 : 1;
    m_lastBytes.assign(data, data + count);
    m_hasReply = false;
    m_writtenSinceOpen = true;
    // Without a trace nothing below is read: each block would otherwise be worded for nobody.
    if (!m_trace) {
        return;
    }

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
    std::string line = "-> " + what;
    if (m_transmissions > 1) {
        line += ", " + Ordinal(m_transmissions) + " time";
    }
    line += ": " + CDownloadPlan::HexBytes(data, count);
    if (!ok) {
        line += " (write failed)";
    }
    Trace(line);
}

LinkStatus CTracingSerialPort::ReadByte(std::uint8_t& byte) {
    LinkStatus result = m_port.ReadByte(byte);
    m_hasReply = result.Ok();
    if (result.Ok()) {
        ++m_bytesReceived;
        m_lastReply = byte;
    }
    if (m_trace) {
        // The read before the sync byte only clears away a byte left from before.
        const char* what = m_writtenSinceOpen ? "" : " (stray-byte read, discarded)";
        char text[64];
        if (result.Ok()) {
            std::snprintf(text, sizeof text, "<- %02X%s", byte, what);
        } else if (result.TimedOut()) {
            std::snprintf(text, sizeof text, "<- nothing%s", what);
        } else {
            std::snprintf(text, sizeof text, "<- nothing (read failed)%s", what);
        }
        Trace(text);
    }
    return result;
}

LinkStatus CTracingSerialPort::SetModemLine(ModemLine line, bool on) {
    LinkStatus result = m_port.SetModemLine(line, on);
    Trace(std::string(line == ModemLine::kDtr ? "DTR" : "RTS") + (on ? " on" : " off") +
          (result.Ok() ? "" : ": failed"));
    return result;
}

LinkStatus CTracingSerialPort::DiscardInput() {
    LinkStatus result = m_port.DiscardInput();
    Trace(std::string("receive queue emptied") + (result.Ok() ? "" : ": failed"));
    return result;
}

LinkStatus CTracingSerialPort::InputWaiting(std::size_t& count) {
    LinkStatus result = m_port.InputWaiting(count);
    // Only what is out of the ordinary: a byte that no transmission asked for.
    if (!result.Ok()) {
        Trace("the receive queue could not be looked at");
    } else if (count > 0) {
        Trace(std::to_string(count) + " byte(s) waiting that no transmission asked for");
    }
    return result;
}

LinkStatus CTracingSerialPort::ConfirmSoleUse() {
    LinkStatus result = m_port.ConfirmSoleUse();
    if (!result.Ok()) {
        Trace("the device is held by another program: closed, nothing sent");
    }
    return result;
}

void CTracingSerialPort::KeepModemLinesAtClose() {
    Trace("DTR and RTS kept at close");
    m_port.KeepModemLinesAtClose();
}

void CTracingSerialPort::Close() {
    Trace("close");
    m_port.Close();
}
