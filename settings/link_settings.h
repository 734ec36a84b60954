#pragma once

#include <cstdint>
#include <string>

#include "download/protocol.h"

class CProfile;

// The three link settings a download uses, as the profile keeps them in section "Port": the
// desktop program reads them at start-up and in Setup, Setup writes them, and the command-line
// loader takes its defaults from them.
struct CLinkSettings {
    static constexpr const char* kDesktopAppName = "z417-loader";  // whose profile holds them
    static constexpr const char* kSection = "Port";
    static constexpr const char* kBaudrateKey = "Baudrate";
    static constexpr const char* kPortKey = "Port";
    static constexpr const char* kDestinationKey = "Destination";

    std::int32_t baudRate = 9600;
    std::string portName = "COM1";
    std::int32_t destination = kSramDestination;

    // Reads "Baudrate", "Port" and "Destination", in that order, each with its default.
    static CLinkSettings Read(const CProfile& profile);
    // Writes all three, in the order Baudrate, Port, Destination, each whether the one before
    // was written or not. Returns 0 when all three were written, else the system's error number
    // of the first that was not (EINVAL when the system gave none).
    int Write(CProfile& profile) const;
};
