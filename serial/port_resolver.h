#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/port_problem.h"
#include "serial/port_catalog.h"

class IPortFactSource;

// What a port text names among the connected ports.
struct PortResolution {
    enum class Outcome {
        kName,       // an ordinary port name or path
        kFound,      // a pattern that matched exactly one adapter
        kUnknown,    // a pattern that matched none: candidates are the USB adapters there are
        kAmbiguous,  // a pattern that matched several: candidates are those
        kMalformed,  // a pattern written wrong
        kUnlisted,   // a pattern, and the connected ports could not be listed
    };

    Outcome outcome = Outcome::kName;
    // What to open: the name itself for kName, the matched adapter's device for kFound.
    std::string port;
    // The device it stands for; empty when it names none.
    std::string devicePath;
    std::vector<SerialPortInfo> candidates;
    // Why it names no device, for the front end to word.
    std::optional<PortProblem> problem;

    bool Usable() const { return outcome == Outcome::kName || outcome == Outcome::kFound; }
};

// The one place where port texts become devices, for every front end and the port itself:
// ordinary names become device paths by the system's rule (DevicePath); "usb:VID:PID"
// (hexadecimal, either case) and "serial:NUMBER" (the USB serial number as the adapter reports
// it) find an adapter by what identifies it rather than by the name it was given this time;
// "usb" alone stands for every USB serial adapter connected.
class CPortResolver {
public:
    static constexpr const char* kAllUsbAdapters = "usb";

    // The device path that an ordinary port name stands for; each system has its own rule.
    // POSIX: "COMn" is /dev/ttyS(n-1), a path is used as it stands, any other name is looked up
    // under /dev/. Windows: "COMn" is \\.\COMn (which reaches ports above COM9 too), a path
    // (\\.\..., //./..., C:\...) is used as it stands, any other name is a device name in
    // \\.\ ("CNCA0" is \\.\CNCA0).
    static std::string DevicePath(const std::string& portName);
    // n for a name "COMn": "COM" in any case, as on Windows, and n a plain decimal number from 1
    // up, without sign or leading zero ("COM0" and "COM01" are no COM names); nothing otherwise.
    static std::optional<long> ComNumber(const std::string& portName);
    // Whether text names an adapter by what identifies it; only then is the port list needed.
    static bool IsPattern(const std::string& text);

    // The device that text stands for, a pattern looked up among the ports connected now.
    static PortResolution Resolve(const std::string& text);
    // The same among the ports that facts knows.
    static PortResolution Resolve(const std::string& text, const IPortFactSource& facts);
    // The same among ports already listed.
    static PortResolution Resolve(const std::string& text,
                                  const std::vector<SerialPortInfo>& ports);

    // The devices of every USB serial adapter among ports, for "usb".
    static std::vector<std::string> UsbAdapters(const std::vector<SerialPortInfo>& ports);
};
