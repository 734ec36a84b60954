#include "serial/simulated_boards.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

constexpr const char* kPseudoTerminalDirectory = "/dev/pts/";

bool AllDigits(const std::string& text, std::size_t from) {
    return text.size() > from &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The process id a file is named by: digits without a leading zero, as the board writes it.
std::optional<pid_t> PidOf(const std::string& name) {
    if (!AllDigits(name, 0) || name[0] == '0' || name.size() > 9) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
}

// What the file holds when it is a small regular file of this user's; without its line feed.
std::optional<std::string> ReadRegistration(int directory, const std::string& name) {
    CUniqueFd file(::openat(directory, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > CSimulatedBoards::kMaxFileBytes) {
        return std::nullopt;
    }
    // One byte more than allowed shows a file that grew since fstat.
    char text[CSimulatedBoards::kMaxFileBytes + 1];
    const ssize_t got = ::read(file.Get(), text, sizeof text);
    if (got <= 0 || static_cast<std::size_t>(got) > CSimulatedBoards::kMaxFileBytes) {
        return std::nullopt;
    }
    std::string content(text, static_cast<std::size_t>(got));
    if (content.back() == '\n') {
        content.pop_back();
    }
    return content;
}

// Whether device is still a pseudo-terminal of this user's; a number the system gave to another
// user's terminal since is not the board's.
bool IsOwnTerminal(const std::string& device) {
    struct stat info {};
    return ::lstat(device.c_str(), &info) == 0 && CSimulatedBoards::IsPseudoTerminal(info) &&
           info.st_uid == ::geteuid();
}

struct DirectoryCloser {
    void operator()(DIR* entries) const { ::closedir(entries); }
};

}  // namespace

std::string CSimulatedBoards::Directory() {
    // A relative XDG_RUNTIME_DIR is not to be used.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/z417-sim";
    }
    return "/tmp/z417-sim-" + std::to_string(::geteuid());
}

CUniqueFd CSimulatedBoards::OpenDirectory(const std::string& directory) {
    CUniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.Valid()) {
        return fd;
    }
    if (::fstat(fd.Get(), &info) != 0) {
        return CUniqueFd();
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return CUniqueFd();
    }
    return fd;
}

std::vector<CSimulatedBoards::Board> CSimulatedBoards::List(const std::string& directory) {
    std::vector<Board> boards;
    const CUniqueFd fd = OpenDirectory(directory);
    if (!fd.Valid()) {
        return boards;
    }
    // The listing gets a descriptor of its own, closed with it; fd stays for the files.
    const int listed = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<DIR, DirectoryCloser> entries(listed >= 0 ? ::fdopendir(listed) : nullptr);
    if (!entries) {
        if (listed >= 0) {
            ::close(listed);
        }
        return boards;
    }
    std::size_t seen = 0;
    for (const dirent* entry = ::readdir(entries.get()); entry != nullptr && seen < kMaxEntries;
         entry = ::readdir(entries.get()), ++seen) {
        const std::string name = entry->d_name;
        const std::optional<pid_t> pid = PidOf(name);
        if (!pid) {
            continue;
        }
        if (::kill(*pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(fd.Get(), name.c_str(), 0);  // the board ended without removing it
            continue;
        }
        const std::optional<std::string> device = ReadRegistration(fd.Get(), name);
        if (device && IsPseudoTerminalPath(*device) && IsOwnTerminal(*device)) {
            boards.push_back({*pid, *device});
        }
    }
    std::sort(boards.begin(), boards.end(),
              [](const Board& a, const Board& b) { return a.device < b.device; });
    return boards;
}

bool CSimulatedBoards::IsPseudoTerminalPath(const std::string& device) {
    const std::string prefix = kPseudoTerminalDirectory;
    return device.size() <= prefix.size() + 9 && device.compare(0, prefix.size(), prefix) == 0 &&
           AllDigits(device, prefix.size());
}

bool CSimulatedBoards::IsPseudoTerminal(const struct stat& info) {
    const unsigned int type = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && ((type >= 136 && type <= 143) || type == 3);
}
