#include "serial/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Device ends of pseudo-terminals take majors 136-143, 256 minors each in the older scheme;
// newer kernels keep major 136 and count the minor on.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kMinorsPerPtyMajor = 256;
// The multiplexer /dev/ptmx (and /dev/pts/ptmx): each open of it is one pseudo-terminal's master.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

constexpr const char* kProc = "/proc";
constexpr const char* kTtyDrivers = "/proc/tty/drivers";
constexpr const char* kTtyIndexField = "tty-index:";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool IsNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

bool ParseNumber(const std::string& text, unsigned& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode)) {
        return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The pseudo-terminal index in a master descriptor's fdinfo ("tty-index:\t3"), -1 without one.
int MasterIndex(const std::string& fdinfoPath) {
    std::ifstream info(fdinfoPath);
    std::string field;
    while (info >> field) {
        if (field == kTtyIndexField) {
            int index = -1;
            info >> index;
            return info ? index : -1;
        }
    }
    return -1;
}

std::string CommandName(const std::string& processDir) {
    std::string name;
    std::ifstream comm(processDir + "/comm");
    std::getline(comm, name);
    return name;
}

}  // namespace

bool CDeviceHolders::IsTerminalDevice(dev_t device) {
    // One driver a line: name, device path, major number, minor number or range, type.
    std::ifstream drivers(kTtyDrivers);
    if (!drivers) {
        return true;
    }
    std::string line;
    while (std::getline(drivers, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.size() < 5) {
            continue;
        }
        const std::string& range = words[words.size() - 2];
        const std::size_t dash = range.find('-');
        unsigned driverMajor = 0;
        unsigned first = 0;
        unsigned last = 0;
        if (!ParseNumber(words[words.size() - 3], driverMajor) ||
            !ParseNumber(range.substr(0, dash), first) ||
            !ParseNumber(dash == std::string::npos ? range : range.substr(dash + 1), last)) {
            continue;  // a line of another shape
        }
        if (major(device) == driverMajor && minor(device) >= first && minor(device) <= last) {
            return true;
        }
    }
    return false;
}

int CDeviceHolders::PseudoTerminalIndex(dev_t device) {
    const unsigned deviceMajor = major(device);
    if (deviceMajor < kPtySlaveMajorFirst || deviceMajor > kPtySlaveMajorLast) {
        return -1;
    }
    return static_cast<int>((deviceMajor - kPtySlaveMajorFirst) * kMinorsPerPtyMajor +
                            minor(device));
}

std::vector<CDeviceHolders::Holder> CDeviceHolders::Find(const std::string& devicePath) {
    std::vector<Holder> holders;
    struct stat target {};
    if (::stat(devicePath.c_str(), &target) != 0) {
        return holders;
    }
    const int ptyIndex = S_ISCHR(target.st_mode) ? PseudoTerminalIndex(target.st_rdev) : -1;
    Dir proc(::opendir(kProc));
    if (!proc) {
        return holders;
    }
    const std::string self = std::to_string(::getpid());
    while (const struct dirent* process = ::readdir(proc.get())) {
        if (!IsNumber(process->d_name) || self == process->d_name) {
            continue;
        }
        const std::string base = std::string(kProc) + "/" + process->d_name;
        Dir fds(::opendir((base + "/fd").c_str()));
        if (!fds) {
            continue;  // gone meanwhile, or another user's process without the privilege
        }
        bool holds = false;
        bool holdsMaster = false;
        while (const struct dirent* fd = ::readdir(fds.get())) {
            struct stat info {};
            if (!IsNumber(fd->d_name) || ::stat((base + "/fd/" + fd->d_name).c_str(), &info) != 0) {
                continue;
            }
            if (SameFile(info, target)) {
                holds = true;
            } else if (ptyIndex >= 0 && S_ISCHR(info.st_mode) &&
                       info.st_rdev == makedev(kPtmxMajor, kPtmxMinor) &&
                       MasterIndex(base + "/fdinfo/" + fd->d_name) == ptyIndex) {
                holdsMaster = true;
            }
        }
        if (holds && !holdsMaster) {
            holders.push_back({static_cast<pid_t>(std::stol(process->d_name)), CommandName(base)});
        }
    }
    return holders;
}
