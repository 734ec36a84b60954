#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/byte_link.h"
#include "serial/background_holder_scan.h"
#include "serial/line_error_counters.h"
#include "serial/terminal_state.h"
#include "serial/uucp_lock.h"

class IPortFactSource;
struct termios;

// One serial device for the length of one download, on POSIX termios. Every failure comes back
// as a value with the system's error and the problem found behind it; the port shows and words
// nothing, and a failed call leaves the device held until the caller closes it.
class CSerialPort : public IByteLink {
public:
    CSerialPort();
    // The same with another source of the driver's line-error totals (tests script them).
    explicit CSerialPort(ILineErrorCounters& lineErrors);
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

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
    // Waits for the look for other holders that Open started. The line's settings and modem
    // lines have been set by then at most; no byte goes out and no modem line is pulsed before
    // it: WriteByte, WriteBlock and SetModemLine wait for it themselves.
    LinkStatus ConfirmSoleUse() override;
    bool SoleUseKnown() const override { return !m_holderLookPending || m_holderScan->Ready(); }
    // Puts the line's found settings and modem lines back with what arrived unread dropped, and
    // closes the device at once.
    void KeepModemLinesAtClose() override;
    void Close() override;
    std::string DevicePath() const override { return m_devicePath; }

    // The device path that an ordinary port name stands for, as CPortResolver::DevicePath.
    static std::string DevicePath(const std::string& portName);
    // Where Open looks up the adapter that a usb:/serial: name stands for: the ports udev knows,
    // or, for the tests, facts (which must outlive the port).
    void ResolveNamesWith(const IPortFactSource& facts) { m_portFacts = &facts; }
    // Where Open starts its look for other processes holding the device: a thread of the port's
    // own, or, for the tests, scan (which must outlive the port).
    void LookForHoldersWith(IHolderScan& scan) { m_holderScan = &scan; }

    bool IsOpen() const { return m_handle >= 0; }
    // The open device's descriptor (-1 when closed), for waiting on it together with other
    // descriptors; the port still owns it and alone closes it.
    int Descriptor() const { return m_handle; }
    // Whether the driver runs the open line in low-latency mode (USB adapters then pass on a
    // lone reply byte at once instead of holding it for their latency timer).
    bool LowLatencyActive() const { return m_lowLatency; }
    // Whether a framing, parity, overrun or break error has stopped all transfers on this opening.
    bool LineErrorLatched() const { return m_lineErrorLatched; }
    // Whether a failed write or read found the device gone (unplugged, or the far end of a
    // pseudo-terminal closed). It stays so after Close, until the next Open.
    bool DeviceGone() const { return m_deviceGone; }

private:
    int m_handle = -1;            // open device, or -1 while the port is not open
    LineTimeouts m_timeouts;      // as the last SetTimeouts gave them
    std::uint32_t m_written = 0;  // bytes reported by the last write
    int m_lastError = 0;          // errno of the last failed system call
    std::string m_portName;
    std::string m_devicePath;
    const IPortFactSource* m_portFacts = nullptr;  // null: the ports udev knows
    std::int32_t m_lineBaud = 0;  // rate of the last Configure, for a refusal's problem
    LineSettings m_lineInForce;

    ILineErrorCounters& m_lineErrors;
    bool m_exclusiveSet = false;        // TIOCEXCL is ours to clear on Close
    bool m_serialFlagsChanged = false;  // the low-latency flag is ours to put back on Close
    int m_savedSerialFlags = 0;
    bool m_lowLatency = false;
    bool m_parityChecked = false;                    // parity errors count as line errors
    std::optional<LineErrorCounts> m_errorBaseline;  // totals when the line was configured
    bool m_lineErrorLatched = false;
    std::optional<int> m_foundLines;  // DTR and RTS as Open found them, for Close to put back
    CTerminalState m_foundState;      // the device's settings as Open found them, for Close
    CUucpLock m_lock;                 // our lock file while the device is open
    CBackgroundHolderScan m_ownHolderScan;
    IHolderScan* m_holderScan = &m_ownHolderScan;
    bool m_holderLookPending = false;  // started by Open, its answer not yet taken
    bool m_deviceGone = false;
    // The earliest moment the last write's bytes can have left the line at its rate: a reply
    // to them cannot come sooner, whenever the write returned.
    std::optional<std::int64_t> m_lastWriteOnLineNs;
    // The last write's time on the line, until the read after it has read the clock and set
    // m_lastWriteOnLineNs from it.
    std::optional<std::int64_t> m_unclockedWireNs;

    bool ConfigureLine(termios& settings, const LineSettings& line);
    // The failure of a call with the last error and the problem found behind it.
    LinkStatus Failure(LinkFailure failure) const;
    // A failed write, remembering whether it found the device gone.
    LinkStatus WriteFailure();
    // A failed read, the same way.
    LinkStatus ReadFailure();
    void RequestLowLatency();
    void RestoreSerialFlags();
    void RestoreModemLines();
    bool LineClear();
    enum class Wait { kReady, kTimedOut, kFailed };
    // Waits for events until deadlineNs (none: without a limit), now being the clock's time.
    Wait WaitFor(short events, const std::optional<std::int64_t>& deadlineNs, std::int64_t now);
    LinkStatus WriteAll(const std::uint8_t* data, std::uint32_t count);
    // Waits until the written bytes have left the line, at most until deadlineNs.
    bool Drain(std::int64_t deadlineNs);
};
