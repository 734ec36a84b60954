#include "serial/device_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/unique_fd.h"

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
// The look at the processes' descriptors shares them out over at most this many threads, and
// takes one more thread only for this many processes more.
constexpr unsigned kMostThreads = 4;
constexpr std::size_t kProcessesPerThread = 32;
// Room for a few hundred descriptors' entries a call.
constexpr std::size_t kDirectoryBufferBytes = 8192;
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

// The process directories under /proc other than this process's own, in /proc order.
std::vector<std::string> OtherProcesses() {
    std::vector<std::string> processes;
    Dir proc(::opendir(kProc));
    if (!proc) {
        return processes;
    }
    const std::string self = std::to_string(::getpid());
    while (const struct dirent* process = ::readdir(proc.get())) {
        if (IsNumber(process->d_name) && self != process->d_name) {
            processes.push_back(process->d_name);
        }
    }
    return processes;
}

// A device looked for: its identity, and the index of the pseudo-terminal it is the device end
// of (-1 for none).
struct Target {
    struct stat info {};
    int ptyIndex = -1;
};

// The targets (by index) that one of the process's descriptors is, leaving out each whose
// pseudo-terminal's master the process also holds.
std::vector<std::size_t> TargetsHeldBy(const std::string& pid, const std::vector<Target>& targets) {
    const std::string base = std::string(kProc) + "/" + pid;
    // Read with getdents64 straight from the descriptor: a directory stream would first look
    // at the descriptor's flags and file status, three calls more for each process of a
    // machine that has hundreds. Each entry is looked up from the descriptor rather than from
    // /proc again.
    CUniqueFd fdDir(::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fdDir.Valid()) {
        return {};  // gone meanwhile, or another user's process without the privilege
    }
    std::vector<bool> holds(targets.size());
    std::vector<bool> holdsMaster(targets.size());
    alignas(dirent64) char entries[kDirectoryBufferBytes];
    for (;;) {
        const ssize_t length = ::getdents64(fdDir.Get(), entries, sizeof entries);
        if (length <= 0) {
            break;  // the end, or a process gone meanwhile
        }
        for (ssize_t at = 0; at < length;) {
            const auto* fd = reinterpret_cast<const dirent64*>(entries + at);
            at += fd->d_reclen;
            struct stat info {};
            if (!IsNumber(fd->d_name) || ::fstatat(fdDir.Get(), fd->d_name, &info, 0) != 0) {
                continue;
            }
            const bool master =
                S_ISCHR(info.st_mode) && info.st_rdev == makedev(kPtmxMajor, kPtmxMinor);
            std::optional<int> masterIndex;
            for (std::size_t t = 0; t < targets.size(); ++t) {
                if (SameFile(info, targets[t].info)) {
                    holds[t] = true;
                } else if (master && targets[t].ptyIndex >= 0) {
                    if (!masterIndex) {
                        masterIndex = MasterIndex(base + "/fdinfo/" + fd->d_name);
                    }
                    holdsMaster[t] = holdsMaster[t] || *masterIndex == targets[t].ptyIndex;
                }
            }
        }
    }
    std::vector<std::size_t> held;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (holds[t] && !holdsMaster[t]) {
            held.push_back(t);
        }
    }
    return held;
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

std::vector<CDeviceHolders::Holder> CDeviceHolders::Find(const std::string& devicePath,
                                                         Extent extent) {
    return std::move(FindEach({devicePath}, extent).front());
}

std::vector<std::vector<CDeviceHolders::Holder>> CDeviceHolders::FindEach(
    const std::vector<std::string>& devicePaths, Extent extent) {
    std::vector<std::vector<Holder>> holders(devicePaths.size());
    std::vector<Target> targets;
    std::vector<std::size_t> pathOf;  // the devicePaths index of each target
    for (std::size_t i = 0; i < devicePaths.size(); ++i) {
        Target target;
        if (::stat(devicePaths[i].c_str(), &target.info) != 0) {
            continue;  // no device, no holders
        }
        if (S_ISCHR(target.info.st_mode)) {
            target.ptyIndex = PseudoTerminalIndex(target.info.st_rdev);
        }
        targets.push_back(target);
        pathOf.push_back(i);
    }
    if (targets.empty()) {
        return holders;
    }
    const std::vector<std::string> processes = OtherProcesses();

    // Looking through a process's descriptors costs the kernel a lookup each, and a desktop has
    // tens of thousands of them: the processes are taken in turn by a few threads, and each
    // process is looked through once for all the devices.
    std::vector<std::vector<std::size_t>> found(processes.size());
    std::vector<std::atomic<bool>> targetHeld(targets.size());
    std::atomic<std::size_t> targetsHeld{0};
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < processes.size(); i = next++) {
            if (extent == Extent::kFirst && targetsHeld == targets.size()) {
                break;  // every device has its first holder
            }
            found[i] = TargetsHeldBy(processes[i], targets);
            for (const std::size_t t : found[i]) {
                if (!targetHeld[t].exchange(true)) {
                    ++targetsHeld;
                }
            }
        }
    };
    const std::size_t helpers =
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads) - 1,
                              processes.size() / kProcessesPerThread);
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 0; i < helpers; ++i) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Fewer threads than hoped: those there are, this one included, share all the work.
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }

    // In /proc order; with kFirst, the first holder in that order of those found.
    for (std::size_t i = 0; i < processes.size(); ++i) {
        for (const std::size_t t : found[i]) {
            std::vector<Holder>& of = holders[pathOf[t]];
            if (extent == Extent::kAll || of.empty()) {
                of.push_back({static_cast<pid_t>(std::stol(processes[i])),
                              CommandName(std::string(kProc) + "/" + processes[i])});
            }
        }
    }
    return holders;
}
