#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_catalog.h"

// One line with the system's reason why a serial device failed and what to do about it, for the
// line after the fixed message text. Each takes the errno that the failing call left.
class CPortDiagnosis {
public:
    // The port could not be opened.
    static std::string PortOpen(const std::string& portName, const std::string& devicePath,
                                int error);
    // There is no device at devicePath. When exactly one USB serial adapter is connected (most
    // often the one meant, come back under another name), the line names it and how to reach it.
    static std::string MissingPort(const std::string& portName, const std::string& devicePath,
                                   const std::optional<SerialPortInfo>& onlyAdapter);
    // Setting up or using the open port failed.
    static std::string PortUse(const std::string& devicePath, int error, std::int32_t baudRate);
    // Name of the group that owns path, empty when it cannot be told.
    static std::string OwningGroup(const std::string& path);
    // "pid (name)" of the other processes that hold a lock on path, as /proc/locks shows them;
    // when there is none, of every other process that has path open, as far as /proc shows
    // them (the far end of a pseudo-terminal left out), and of the live owner of its lock file.
    static std::vector<std::string> ProcessesHolding(const std::string& path);
};
