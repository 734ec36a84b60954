#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "serial/serial_port_interface.h"

// A serial port that records every call and answers reads from a script. Each write can queue
// replies through onWrite, which lets a test play the target.
class FakeSerialPort : public ISerialPort {
public:
    explicit FakeSerialPort(std::vector<std::string>* sharedEvents = nullptr)
        : m_events(sharedEvents != nullptr ? sharedEvents : &ownEvents) {}

    int Open(std::string portName) override {
        openedName = portName;
        ++openCount;
        m_events->push_back("open");
        if (failOpen) {
            return 0;
        }
        isOpen = true;
        return 1;
    }
    int Configure(std::uint32_t baudRate, std::uint8_t byteSize, std::uint32_t parityCheck,
                  std::uint8_t parity, std::uint8_t stopBits) override {
        configured = {baudRate, byteSize, parityCheck, parity, stopBits};
        m_events->push_back("configure");
        if (failConfigure) {
            Close();  // the real port closes the device when it fails here
            return 0;
        }
        return 1;
    }
    int SetTimeouts(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                    std::uint32_t e) override {
        timeouts = {a, b, c, d, e};
        m_events->push_back("timeouts");
        return failTimeouts ? 0 : 1;
    }
    int WriteByte(std::uint8_t byte) override {
        written.push_back({byte});
        m_events->push_back("write");
        if (onWrite) {
            onWrite(written.back());
        }
        return failWriteByte ? 0 : 1;
    }
    int WriteBlock(std::uint8_t count, const std::uint8_t* data) override {
        written.emplace_back(data, data + count);
        m_events->push_back("write");
        if (onWrite) {
            onWrite(written.back());
        }
        return failWriteBlock ? 0 : 1;
    }
    int ReadByte(std::uint8_t* byte) override {
        *byte = 0;
        ++readCount;
        if (replies.empty()) {
            return 0;
        }
        *byte = replies.front();
        replies.pop_front();
        return 1;
    }
    int Close() override {
        ++closeCalls;
        m_events->push_back("close");
        if (isOpen) {
            isOpen = false;
            ++releases;
        }
        return 1;
    }
    bool DeviceGone() const override { return deviceGone; }

    struct Config {
        std::uint32_t baud;
        std::uint8_t byteSize;
        std::uint32_t parityCheck;
        std::uint8_t parity;
        std::uint8_t stopBits;
    };

    bool failOpen = false;
    bool failConfigure = false;
    bool failTimeouts = false;
    bool failWriteByte = false;
    bool failWriteBlock = false;
    bool deviceGone = false;  // what DeviceGone reports
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;
    std::deque<std::uint8_t> replies;

    std::string openedName;
    int openCount = 0;
    Config configured{};
    std::vector<std::uint32_t> timeouts;
    std::vector<std::vector<std::uint8_t>> written;  // one entry per write call
    int readCount = 0;
    int closeCalls = 0;
    int releases = 0;  // closes that found the port open
    bool isOpen = false;
    std::vector<std::string> ownEvents;

private:
    std::vector<std::string>* m_events;
};
