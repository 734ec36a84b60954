#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line with the system's reason for a failure and what to do about it, for the line after
// the fixed message text. Each takes the errno that the failing call left.
class CFailureReason {
public:
    // The port could not be opened.
    static std::string PortOpen(const std::string& portName, const std::string& devicePath,
                                int error);
    // Setting up or using the open port failed.
    static std::string PortUse(const std::string& devicePath, int error, std::int32_t baudRate);
    // The HEX file could not be opened.
    static std::string HexFile(const std::string& path, int error);

    // Name of the group that owns path, empty when it cannot be told.
    static std::string OwningGroup(const std::string& path);
    // "pid (name)" of the other processes that hold a lock on path, as /proc/locks shows them;
    // when there is none, of every other process that has path open, as far as /proc shows
    // them (the far end of a pseudo-terminal left out), and of the live owner of its lock file.
    static std::vector<std::string> ProcessesHolding(const std::string& path);
};
