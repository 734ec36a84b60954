#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_port_interface.h"

class IUserInterface;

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
    // with '/' is used as it stands, any other name is looked up under /dev/.
    static std::string DevicePath(const std::string& portName);

    bool IsOpen() const { return m_handle >= 0; }
    // errno of the last failed system call, for front ends that explain a failure.
    int LastError() const { return m_lastError; }
    // The device path of the last Open, for the same purpose.
    const std::string& LastDevicePath() const { return m_devicePath; }

private:
    IUserInterface& m_ui;
    int m_handle = -1;               // open device, or -1 while the port is not open
    SerialTimeouts m_timeouts;       // as the last SetTimeouts gave them
    int m_lastResult = 0;            // result of the last line-state or time-out call
    std::uint32_t m_written = 0;     // bytes reported by the last write
    int m_lastError = 0;
    std::string m_devicePath;
};
