#include "serial/port_diagnosis.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "serial/device_holders.h"
#include "serial/own_terminal.h"
#include "serial/uucp_lock.h"

namespace {

constexpr const char* kListPortsHint =
    "'z417-load --list-ports' lists the serial ports of this machine.";

// Whether the process runs with group gid among its groups.
bool ProcessHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

// The user and group databases are read with the re-entrant calls: several boards' threads may
// explain their ports' failures at once, and the plain calls share one buffer between them.
constexpr std::size_t kFirstLookupBuffer = 1024;
constexpr std::size_t kLookupBufferLimit = 1 << 20;

struct GroupEntry {
    std::string name;
    std::vector<std::string> members;
};

std::optional<GroupEntry> GroupOf(gid_t gid) {
    std::vector<char> buffer(kFirstLookupBuffer);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLookupBufferLimit) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        GroupEntry group{entry.gr_name, {}};
        for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
            group.members.emplace_back(*member);
        }
        return group;
    }
}

// The name of the user with uid; nothing when the database has no such user.
std::optional<std::string> UserName(uid_t uid) {
    std::vector<char> buffer(kFirstLookupBuffer);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kLookupBufferLimit) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) {
            return std::nullopt;
        }
        return std::string(entry.pw_name);
    }
}

// Whether the user running this process is listed as a member of the group.
bool UserListedIn(const GroupEntry& entry) {
    const std::optional<std::string> user = UserName(::getuid());
    return user &&
           std::find(entry.members.begin(), entry.members.end(), *user) != entry.members.end();
}

std::string ProcessName(const std::string& pid) {
    std::string name;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::getline(comm, name);
    return pid + " (" + name + ")";
}

// Processes holding a lock on the file, from the lines of /proc/locks, which name the locked
// file as major:minor:inode of its file system ("1: FLOCK ADVISORY WRITE 1234 00:1a:3 0 EOF").
std::vector<std::string> LockHolders(const struct stat& target) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(target.st_dev),
                  minor(target.st_dev), static_cast<unsigned long long>(target.st_ino));
    std::vector<std::string> holders;
    std::ifstream locks("/proc/locks");
    const std::string self = std::to_string(::getpid());
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        // Waiting locks carry a "->" after the number; the pid comes right before the file.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == wanted && words[i - 1] != self &&
                std::all_of(words[i - 1].begin(), words[i - 1].end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                holders.push_back(ProcessName(words[i - 1]));
            }
        }
    }
    return holders;
}

std::string PermissionDenied(const std::string& what) {
    struct stat info {};
    if (::stat(what.c_str(), &info) != 0) {
        return "permission denied on " + what + ".";
    }
    const std::optional<GroupEntry> entry = GroupOf(info.st_gid);
    if (!entry) {
        return "permission denied on " + what + ", which belongs to group " +
               std::to_string(info.st_gid) + "; ask for access to it.";
    }
    const std::string name = entry->name;
    const std::string text = "permission denied on " + what + ", which belongs to group '" + name;
    // Membership helps only where the group itself may read and write the device.
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        const std::optional<std::string> owner = UserName(info.st_uid);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return text + "', but only its owner '" + owner.value_or(std::to_string(info.st_uid)) +
               "' may open it (mode " + mode + "); ask the administrator for access to it.";
    }
    if (ProcessHasGroup(info.st_gid)) {
        return text +
               "', and this process is in that group already: something else refuses it "
               "(an access control list or a security module); ask the administrator.";
    }
    if (UserListedIn(*entry)) {
        return text + "'; you are a member of '" + name +
               "', but not yet in this session: log out and in again (or run 'newgrp " + name +
               "').";
    }
    return text + "'; add your user to it (sudo usermod -aG " + name +
           " $USER) and log out and in again.";
}

std::string NotSerial(const std::string& devicePath) {
    return devicePath + " is not a serial device. " + kListPortsHint;
}

std::string Busy(const std::string& devicePath) {
    const std::vector<std::string> holders = CPortDiagnosis::ProcessesHolding(devicePath);
    if (holders.empty()) {
        return devicePath +
               " is in use by another program, which this user cannot see; 'sudo fuser -v " +
               devicePath + "' names it.";
    }
    std::string text = devicePath + " is in use by process";
    if (holders.size() > 1) {
        text += "es";
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? " " : ", ") + holders[i];
    }
    return text + "; end it or close the port there, then try again.";
}

}  // namespace

std::string CPortDiagnosis::OwningGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    const std::optional<GroupEntry> entry = GroupOf(info.st_gid);
    return entry ? entry->name : std::to_string(info.st_gid);
}

std::vector<std::string> CPortDiagnosis::ProcessesHolding(const std::string& path) {
    std::vector<std::string> holders;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        return holders;
    }
    holders = LockHolders(target);
    if (!holders.empty()) {
        return holders;
    }
    // The same look as the port's own before it opens: open descriptors, the far end of a
    // pseudo-terminal left out, then the lock file that terminal programs leave.
    for (const CDeviceHolders::Holder& holder : CDeviceHolders::Find(path)) {
        holders.push_back(std::to_string(holder.pid) + " (" + holder.name + ")");
    }
    const pid_t lockOwner = CUucpLock().Holder(path);
    if (lockOwner != 0) {
        const std::string owner = ProcessName(std::to_string(lockOwner));
        if (std::find(holders.begin(), holders.end(), owner) == holders.end()) {
            holders.push_back(owner);
        }
    }
    return holders;
}

std::string CPortDiagnosis::PortOpen(const std::string& portName, const std::string& devicePath,
                                     int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return PermissionDenied(devicePath);
        case EBUSY:
        case EWOULDBLOCK:
            return Busy(devicePath);
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return MissingPort(portName, devicePath, CPortCatalog::OnlyUsbAdapter());
        case ENOTTY:
        case EISDIR:
            return NotSerial(devicePath);
        case COwnTerminal::kError:
            return devicePath +
                   " is the terminal this program runs in, not a line to the board; name the "
                   "board's serial port with -p. " +
                   kListPortsHint;
        default:
            return devicePath + ": " + std::strerror(error) + ".";
    }
}

std::string CPortDiagnosis::MissingPort(const std::string& portName, const std::string& devicePath,
                                        const std::optional<SerialPortInfo>& onlyAdapter) {
    std::string text = "there is no device " + devicePath;
    if (portName != devicePath) {
        text += " (port '" + portName + "')";
    }
    if (!onlyAdapter || onlyAdapter->device == devicePath) {
        return text + "; " + kListPortsHint;
    }
    text += "; the only USB serial adapter connected is " + onlyAdapter->Label() + ": '-p " +
            onlyAdapter->device + "'";
    if (!onlyAdapter->serialNumber.empty()) {
        text += ", or '-p serial:" + onlyAdapter->serialNumber + "' under any name,";
    } else if (!onlyAdapter->VidPid().empty()) {
        text += ", or '-p usb:" + onlyAdapter->VidPid() + "' under any name,";
    }
    return text + " opens it.";
}

std::string CPortDiagnosis::PortUse(const std::string& devicePath, int error,
                                    std::int32_t baudRate) {
    switch (error) {
        case 0:
            return {};
        case ENOTTY:
            return NotSerial(devicePath);
        case EINVAL:
            return "the driver of " + devicePath + " refused the line settings (" +
                   std::to_string(baudRate) + " baud, 8 data bits, no parity, 1 stop bit).";
        case EIO:
        case ENXIO:
        case ENODEV:
            return devicePath + ": " + std::strerror(error) +
                   "; the device went away or hung up (was it unplugged?).";
        default:
            return devicePath + ": " + std::strerror(error) + ".";
    }
}
