// What is wrong with a device that a POSIX system refused: who holds it (locks, open
// descriptors, lock files), who may open it (owner, group, mode), what is there instead.
#include "serial/port_diagnosis.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/account_names.h"
#include "serial/device_holders.h"
#include "serial/own_terminal.h"
#include "serial/uucp_lock.h"

namespace {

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

PortProblem::Process ProcessOf(int pid) {
    PortProblem::Process process{pid, {}};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, process.name);
    return process;
}

// Processes holding a lock on the file, from the lines of /proc/locks, which name the locked
// file as major:minor:inode of its file system ("1: FLOCK ADVISORY WRITE 1234 00:1a:3 0 EOF").
std::vector<PortProblem::Process> LockHolders(const struct stat& target) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(target.st_dev),
                  minor(target.st_dev), static_cast<unsigned long long>(target.st_ino));
    std::vector<PortProblem::Process> holders;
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
            const std::string& pid = words[i - 1];
            if (words[i] == wanted && pid != self && pid.size() <= 9 &&
                std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                holders.push_back(ProcessOf(std::stoi(pid)));
            }
        }
    }
    return holders;
}

// Who holds the device: the processes with a lock on it, else those that have it open (the far
// end of a pseudo-terminal left out, as the port's own look before the open does) together with
// the live owner of its lock file.
void FindHolders(const std::string& devicePath, PortProblem& problem) {
    struct stat target {};
    if (::stat(devicePath.c_str(), &target) != 0) {
        return;
    }
    problem.holders = LockHolders(target);
    if (!problem.holders.empty()) {
        return;
    }
    for (const CDeviceHolders::Holder& holder : CDeviceHolders::Find(devicePath)) {
        problem.holders.push_back({static_cast<int>(holder.pid), holder.name});
    }
    std::string lockPath;
    const pid_t lockOwner = CUucpLock().Holder(devicePath, lockPath);
    if (lockOwner != 0) {
        problem.lockFile = PortProblem::LockFile{lockPath, ProcessOf(static_cast<int>(lockOwner))};
    }
    if (problem.holders.empty() && problem.lockFile) {
        problem.kind = PortProblem::Kind::kLockFile;
    }
}

std::optional<PortProblem::Access> AccessOf(const std::string& devicePath) {
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    PortProblem::Access access;
    access.uid = info.st_uid;
    access.owner = CAccountNames::UserName(info.st_uid).value_or("");
    access.gid = info.st_gid;
    access.group = CAccountNames::GroupName(info.st_gid).value_or("");
    access.mode = info.st_mode & 07777;
    access.processInGroup = ProcessHasGroup(info.st_gid);
    const std::optional<std::string> user = CAccountNames::UserName(::getuid());
    access.userListed = user && CAccountNames::GroupListsMember(info.st_gid, *user);
    return access;
}

}  // namespace

std::string CPortDiagnosis::OwningGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return CAccountNames::GroupName(info.st_gid).value_or(std::to_string(info.st_gid));
}

PortProblem CPortDiagnosis::OpenProblem(const std::string& portName, const std::string& devicePath,
                                        int error) {
    using Kind = PortProblem::Kind;
    switch (error) {
        case EACCES:
        case EPERM: {
            PortProblem problem = Problem(Kind::kPermission, portName, devicePath, error);
            problem.access = AccessOf(devicePath);
            return problem;
        }
        case EBUSY:
        case EWOULDBLOCK: {
            PortProblem problem = Problem(Kind::kHeldByProcess, portName, devicePath, error);
            FindHolders(devicePath, problem);
            return problem;
        }
        case ENOENT:
        case ENODEV:
        case ENXIO: {
            PortProblem problem = MissingPort(portName, devicePath, CPortCatalog::OnlyUsbAdapter());
            problem.error = error;
            return problem;
        }
        case ENOTTY:
        case EISDIR:
            return Problem(Kind::kNotSerial, portName, devicePath, error);
        case COwnTerminal::kError:
            return Problem(Kind::kOwnTerminal, portName, devicePath, error);
        default:
            return Problem(Kind::kOther, portName, devicePath, error);
    }
}

PortProblem CPortDiagnosis::UseProblem(const std::string& portName, const std::string& devicePath,
                                       int error, long baudRate) {
    using Kind = PortProblem::Kind;
    switch (error) {
        case ENOTTY:
            return Problem(Kind::kNotSerial, portName, devicePath, error);
        case EINVAL: {
            PortProblem problem = Problem(Kind::kSettingsRefused, portName, devicePath, error);
            problem.baudRate = baudRate;
            return problem;
        }
        case EIO:
        case ENXIO:
        case ENODEV:
            return Problem(Kind::kGone, portName, devicePath, error);
        default:
            return Problem(Kind::kOther, portName, devicePath, error);
    }
}
