#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "download/byte_link.h"

// One serial device for the length of one download, on the Windows communications calls: the
// device opened for exclusive use, the line set through its control block, the reply time-out
// through its time-out block, plain synchronous reads and writes. Every failure comes back as a
// value with the errno that stands for Windows' error and the problem found behind it, which
// carries Windows' own text; the port shows and words nothing, and a failed call leaves the
// device held until the caller closes it. Close puts back the line settings and time-outs it found,
// DTR and RTS included unless KeepModemLinesAtClose asked for them to stay.
class CWin32SerialPort : public IByteLink {
public:
    CWin32SerialPort();
    ~CWin32SerialPort() override;
    CWin32SerialPort(const CWin32SerialPort&) = delete;
    CWin32SerialPort& operator=(const CWin32SerialPort&) = delete;

    LinkStatus Open(const std::string& portName) override;
    LinkStatus Configure(const LineSettings& settings) override;
    // The line as the last Configure that succeeded set it up, modem levels included: a change
    // of rate on an open port (the monitor's) starts from it, so that a reset line stays at its
    // idle level instead of going back to the default levels and holding the board in reset.
    const LineSettings& LineInForce() const { return m_lineInForce; }
    LinkStatus SetTimeouts(const LineTimeouts& timeouts) override;
    LinkStatus WriteByte(std::uint8_t byte) override;
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override;
    LinkStatus ReadByte(std::uint8_t& byte) override;
    LinkStatus SetModemLine(ModemLine line, bool on) override;
    LinkStatus DiscardInput() override;
    LinkStatus InputWaiting(std::size_t& count) override;
    // The next Close puts the found control block back with DTR and RTS at the levels they have
    // then (the last Configure's, as SetModemLine changed them since) instead of the found ones,
    // so the port's settings do not take them away from a board that runs from them. What a
    // driver does to the lines when its port is closed is its own.
    void KeepModemLinesAtClose() override;
    void Close() override;
    std::string DevicePath() const override { return m_devicePath; }

    // The device path that an ordinary port name stands for, as CPortResolver::DevicePath.
    static std::string DevicePath(const std::string& portName);

    bool IsOpen() const { return m_fd.Valid(); }
    // The open device as a C runtime descriptor (-1 when closed), for the monitor; the port
    // still owns it and alone closes it.
    int Descriptor() const { return m_fd.Get(); }
    // Windows drivers keep their latency settings in the adapter's own properties, out of the
    // port's reach: never known here.
    bool LowLatencyActive() const { return false; }
    // Whether the last failed transfer found the device gone (an unplugged adapter). It stays
    // so after Close, until the next Open.
    bool DeviceGone() const { return m_deviceGone; }

private:
    struct FoundLine;  // the control block and time-outs as Configure and SetTimeouts found them

    void* Handle() const;
    LinkStatus Failure(LinkFailure failure, unsigned long code) const;
    LinkStatus Write(const std::uint8_t* data, std::uint32_t count);
    // A second read of one byte that waits waitMs at most, the time-outs in force put back after
    // it; false when the read failed (the error left as the system's last).
    bool ReadMore(std::uint8_t& received, unsigned long& count, unsigned long waitMs);
    // A failed read, remembering whether it found the device gone.
    LinkStatus ReadFailure(unsigned long code);

    CUniqueFd m_fd;               // the device's handle, owned through a C runtime descriptor
    std::uint32_t m_written = 0;  // bytes reported by the last write
    std::string m_portName;
    std::string m_devicePath;
    std::int32_t m_lineBaud = 0;  // rate of the last Configure, for a refusal's problem
    LineSettings m_lineInForce;
    bool m_dtrOn = false;  // the levels DTR and RTS have now, as this port set them
    bool m_rtsOn = false;
    bool m_keepLinesAtClose = false;  // the next Close leaves DTR and RTS where they are
    std::unique_ptr<FoundLine> m_found;
    bool m_deviceGone = false;
    // The earliest moment the last write's bytes can have left the line at its rate.
    std::optional<std::chrono::steady_clock::time_point> m_lastWriteOnLine;
};
