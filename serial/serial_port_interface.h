#pragma once

#include <cstdint>
#include <string>

// The serial line as the download sequence uses it. Every operation returns 1 for success and 0
// for failure; Close returns the close result, which callers ignore. CSerialPort is the real
// device; the tests put a recording fake in its place.
class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    virtual int Open(std::string portName) = 0;
    virtual int Configure(std::uint32_t baudRate, std::uint8_t byteSize, std::uint32_t parityCheck,
                          std::uint8_t parity, std::uint8_t stopBits) = 0;
    virtual int SetTimeouts(std::uint32_t readInterval, std::uint32_t readTotalMultiplier,
                            std::uint32_t readTotalConstant, std::uint32_t writeTotalMultiplier,
                            std::uint32_t writeTotalConstant) = 0;
    virtual int WriteByte(std::uint8_t byte) = 0;
    virtual int WriteBlock(std::uint8_t count, const std::uint8_t* data) = 0;
    virtual int ReadByte(std::uint8_t* byte) = 0;
    virtual int Close() = 0;
    // Whether the last failed write found the device gone, so that repeating it is pointless.
    virtual bool DeviceGone() const { return false; }
};
