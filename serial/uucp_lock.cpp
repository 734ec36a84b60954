#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "base/system_io.h"
#include "base/unique_fd.h"

namespace {

constexpr const char* kPrefix = "LCK..";
// The old binary form: the process number as a native 4-byte integer.
constexpr std::size_t kBinaryLockSize = 4;
constexpr std::size_t kMaxLockSize = 64;
// A stale lock is removed and ours put in its place; another program doing the same at the
// same moment may win, so this is tried a few times only.
constexpr int kAttempts = 3;

// The process number in a lock file, 0 when the file is missing or holds none; openError, when
// given, receives the errno of an open that failed (0 when it opened).
pid_t ReadLockPid(const std::string& path, int* openError = nullptr) {
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (openError != nullptr) {
        *openError = file.Valid() ? 0 : errno;
    }
    if (!file.Valid()) {
        return 0;
    }
    char text[kMaxLockSize + 1] = {};
    const ssize_t size = CSystemIo::Read(file.Get(), text, kMaxLockSize);
    if (size <= 0) {
        return 0;
    }
    if (static_cast<std::size_t>(size) == kBinaryLockSize) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0 || value > 0x7FFFFFFF) {
        return 0;
    }
    return static_cast<pid_t>(value);
}

bool Alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The lock files that devicePath's lock can have: one per lock directory, a directory reached
// twice (/var/lock is often a link to /run/lock) counted once.
std::vector<std::string> LockPaths(const std::vector<std::string>& directories,
                                   const std::string& name) {
    std::vector<std::string> paths;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& directory : directories) {
        struct stat info {};
        if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !seen.insert({info.st_dev, info.st_ino}).second) {
            continue;
        }
        paths.push_back(directory + "/" + name);
    }
    return paths;
}

// Writes our lock file under a temporary name in directory, for linking into place. Empty
// when the directory does not take it.
std::string WriteTemporary(const std::string& directory) {
    std::string path = directory + "/LTMP." + std::to_string(::getpid()) + ".XXXXXX";
    CUniqueFd file(::mkstemp(path.data()));
    if (!file.Valid()) {
        return {};
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    // Readable by every program that checks for locks, as such files always are.
    const bool written = ::fchmod(file.Get(), 0644) == 0 &&
                         ::write(file.Get(), text, static_cast<std::size_t>(length)) == length &&
                         file.Close();
    if (!written) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

}  // namespace

std::vector<std::string> CUucpLock::DefaultDirectories() {
    return {"/run/lock", "/var/lock"};
}

CUucpLock::CUucpLock(std::vector<std::string> directories)
    : m_directories(std::move(directories)) {}

CUucpLock::~CUucpLock() {
    Release();
}

std::string CUucpLock::LockName(const std::string& devicePath) {
    std::string path = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    const std::size_t slash = path.rfind('/');
    return kPrefix + (slash == std::string::npos ? path : path.substr(slash + 1));
}

pid_t CUucpLock::Holder(const std::string& devicePath) const {
    std::string lockPath;
    return Holder(devicePath, lockPath);
}

pid_t CUucpLock::Holder(const std::string& devicePath, std::string& lockPath) const {
    for (const std::string& path : LockPaths(m_directories, LockName(devicePath))) {
        if (path == m_path) {
            continue;
        }
        const pid_t pid = ReadLockPid(path);
        if (Alive(pid)) {
            lockPath = path;
            return pid;
        }
    }
    return 0;
}

bool CUucpLock::Acquire(const std::string& devicePath, pid_t& holder) {
    Release();
    holder = 0;
    const std::vector<std::string> paths = LockPaths(m_directories, LockName(devicePath));
    // A live lock in any directory keeps the device, wherever we would put ours.
    for (const std::string& path : paths) {
        const pid_t pid = ReadLockPid(path);
        if (Alive(pid)) {
            holder = pid;
            return false;
        }
    }
    for (const std::string& path : paths) {
        const std::string directory = path.substr(0, path.rfind('/'));
        const std::string temporary = WriteTemporary(directory);
        if (temporary.empty()) {
            continue;  // not writable for us: try the next directory
        }
        // link puts the complete file in place or fails when one is there: no other program
        // ever sees a half-written lock of ours.
        bool placed = false;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            placed = ::link(temporary.c_str(), path.c_str()) == 0;
            if (placed || errno != EEXIST) {
                break;
            }
            const pid_t pid = ReadLockPid(path);
            if (Alive(pid)) {
                holder = pid;
                ::unlink(temporary.c_str());
                return false;
            }
            ::unlink(path.c_str());  // stale: its process has ended
        }
        ::unlink(temporary.c_str());
        if (placed && IdentityOf(path, m_identity)) {
            m_path = path;
            return true;
        }
        if (placed) {
            ::unlink(path.c_str());  // a file we could not know again would be left behind
        }
    }
    return true;
}

bool CUucpLock::IdentityOf(const std::string& path, Identity& identity) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                          static_cast<long long>(info.st_mtim.tv_nsec);
    return true;
}

bool CUucpLock::StillOurs() const {
    int openError = 0;
    const pid_t pid = ReadLockPid(m_path, &openError);
    if (openError != EMFILE && openError != ENFILE) {
        return pid == ::getpid();
    }
    // No descriptor left to read it with (a run of many ports at its limit): the file is known
    // by what it was when it was put in place, which lstat tells without one.
    Identity now;
    return IdentityOf(m_path, now) && now.device == m_identity.device &&
           now.inode == m_identity.inode && now.size == m_identity.size &&
           now.modifiedNs == m_identity.modifiedNs;
}

void CUucpLock::Release() {
    if (m_path.empty()) {
        return;
    }
    // Only a file that is still ours goes; one that another program put in its place stays.
    if (StillOurs()) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}
