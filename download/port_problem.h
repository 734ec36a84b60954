#pragma once

#include <optional>
#include <string>
#include <vector>

// Why a serial device could not be opened or used, as the port found it: what kind of problem
// and the facts that go with it, together with the system's error. The port looks the facts up
// at the moment of the failure (who holds the device may change a moment later) and words
// nothing; each front end tells the user in its own terms (IPortProblemWording).
struct PortProblem {
    enum class Kind {
        kNoSuchDevice,     // nothing at the device path
        kPermission,       // the device refuses this user; access tells why
        kHeldByProcess,    // other programs have it open or locked; holders names them
        kLockFile,         // a lock file of a live program claims it; lockFile names it
        kNotSerial,        // a file or a device that is no serial line
        kOwnTerminal,      // the terminal this program runs in, not a line to the board
        kSettingsRefused,  // the driver refused the line settings at baudRate
        kGone,             // the device went away or hung up while in use
        kNoMatch,          // a usb:/serial: name that matches no adapter; candidates: all there are
        kSeveralMatch,     // a usb:/serial: name that matches several; candidates: those
        kBadUsbId,         // a usb: name that is no VID:PID
        kNoSerialNumber,   // a serial: name without a number
        kPortsUnlisted,    // the connected ports could not be listed to look a name up
        kOther,            // anything else; the system's error says what
    };

    // A connected USB serial adapter, as it can be named.
    struct Adapter {
        std::string device;        // "/dev/ttyUSB1"
        std::string label;         // "ttyUSB1 - FT232R USB UART (0403:6001) A50285BI"
        std::string serialNumber;  // empty when it reports none
        std::string vidPid;        // "0403:6001", empty when unknown
    };

    // Who may open the device, from its owner, group and mode.
    struct Access {
        unsigned uid = 0;
        std::string owner;  // empty when the system has no name for the user
        unsigned gid = 0;
        std::string group;            // empty when the system has no name for the group
        unsigned mode = 0;            // the permission bits
        bool processInGroup = false;  // this process runs with that group already
        bool userListed = false;      // the group lists this user (a new login would have it)
    };

    struct Process {
        int pid = 0;
        std::string name;  // as /proc/PID/comm shows it; empty when it cannot be read
    };

    struct LockFile {
        std::string path;
        Process owner;
    };

    Kind kind = Kind::kOther;
    int error = 0;  // the system's error (errno) behind it
    // The system's own words for the error where it has its own codes and texts (Windows' text
    // for its error code, which error only stands for); empty where error's text says it.
    std::string systemText;
    std::string portName;    // the port as the user named it
    std::string devicePath;  // the device it stands for; empty for a name that names none
    // kNoSuchDevice: the one USB serial adapter connected, when there is exactly one (most often
    // the board's, come back under another name).
    std::optional<Adapter> onlyAdapter;
    // kPermission: nothing when the device could not be looked at.
    std::optional<Access> access;
    // kHeldByProcess: the processes that hold a lock on the device or, when none does, have it
    // open; empty when the holder cannot be seen by this user.
    std::vector<Process> holders;
    // kHeldByProcess and kLockFile: the lock file that names a live owner, looked at when no
    // process holds a lock on the device itself.
    std::optional<LockFile> lockFile;
    // kSettingsRefused: the rate that was refused.
    long baudRate = 0;
    // kNoMatch: the USB serial adapters connected; kSeveralMatch: the ones that matched.
    std::vector<Adapter> candidates;
};
