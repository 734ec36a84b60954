#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/line_error_counters.h"
#include "serial/serial_port_interface.h"
#include "serial/terminal_state.h"
#include "serial/uucp_lock.h"

class IUserInterface;
struct termios;

// Line-setting codes, passed through as the download sequence gives them.
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kMarkParity = 3;
inline constexpr std::uint8_t kSpaceParity = 4;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kOne5StopBits = 1;
inline constexpr std::uint8_t kTwoStopBits = 2;

// Read and write time-outs in milliseconds, as the download sets them.
struct SerialTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// One serial device for the length of one download, on POSIX termios. The port's own failures
// (reading or writing the line state, setting the time-outs) are shown through the user
// interface with no owner window; every other failure is only returned.
class CSerialPort : public ISerialPort {
public:
    explicit CSerialPort(IUserInterface& ui);
    // The same with another source of the driver's line-error totals (tests script them).
    CSerialPort(IUserInterface& ui, ILineErrorCounters& lineErrors);
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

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

    // The device path that a port name stands for: "COMn" is /dev/ttyS(n-1), a name starting
    // with '/' is used as it stands, any other name is looked up under /dev/. "COM" may be
    // written in any case, as on Windows; n is a plain decimal number from 1 up, without sign or
    // leading zero ("COM0" and "COM01" are looked up under /dev/ as they are).
    static std::string DevicePath(const std::string& portName);

    bool IsOpen() const { return m_handle >= 0; }
    // errno of the last failed system call, for front ends that explain a failure. A device
    // that another open holds gives EBUSY, whichever of the locks refused it.
    int LastError() const { return m_lastError; }
    // The device path of the last Open, for the same purpose.
    const std::string& LastDevicePath() const { return m_devicePath; }
    // Whether the driver runs the open line in low-latency mode (USB adapters then pass on a
    // lone reply byte at once instead of holding it for their latency timer).
    bool LowLatencyActive() const { return m_lowLatency; }
    // Whether a framing, parity, overrun or break error has stopped all transfers on this opening.
    bool LineErrorLatched() const { return m_lineErrorLatched; }
    // Whether the last failed write found the device gone (unplugged, or the far end of a
    // pseudo-terminal closed); LastError tells how. It stays so after Close, until the next Open.
    bool DeviceGone() const override { return m_deviceGone; }

private:
    IUserInterface& m_ui;
    int m_handle = -1;            // open device, or -1 while the port is not open
    SerialTimeouts m_timeouts;    // as the last SetTimeouts gave them
    int m_lastResult = 0;         // result of the last line-state or time-out call
    std::uint32_t m_written = 0;  // bytes reported by the last write
    int m_lastError = 0;
    std::string m_devicePath;

    ILineErrorCounters& m_lineErrors;
    bool m_exclusiveSet = false;        // TIOCEXCL is ours to clear on Close
    bool m_serialFlagsChanged = false;  // the low-latency flag is ours to put back on Close
    int m_savedSerialFlags = 0;
    bool m_lowLatency = false;
    bool m_parityChecked = false;                    // parity errors count as line errors
    std::optional<LineErrorCounts> m_errorBaseline;  // totals when the line was configured
    bool m_lineErrorLatched = false;
    CTerminalState m_foundState;  // the device's settings as Open found them, for Close
    CUucpLock m_lock;             // our lock file while the device is open
    bool m_deviceGone = false;

    bool ConfigureLine(termios& settings, std::uint32_t baudRate, std::uint8_t byteSize,
                       std::uint32_t parityCheck, std::uint8_t parity, std::uint8_t stopBits);
    void RequestLowLatency();
    void RestoreSerialFlags();
    bool LineClear();
    enum class Wait { kReady, kTimedOut, kFailed };
    Wait WaitFor(short events, const std::optional<std::int64_t>& deadlineNs);
    int WriteAll(const std::uint8_t* data, std::uint32_t count);
    bool Drain(const std::optional<std::int64_t>& deadlineNs);
};
