#pragma once

// The bad inputs themselves and what a test needs around them: a scratch directory that an
// unprivileged user can reach, the files a user might hand the loader by mistake, a fingerprint
// that shows whether a file was changed, and the switch to an unprivileged identity.

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace badinput {

constexpr uid_t kNobody = 65534;

// Makes this process the user "nobody" when it runs as root, where permission bits stop nothing.
// True when the process now runs without privileges (also when it never had any).
inline bool DropToNobody() {
    if (::geteuid() != 0) {
        return true;
    }
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
           ::geteuid() != 0;
}

// A fresh directory under the temporary directory, open to every user so that an unprivileged
// child can reach what the test puts there; removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "z417-badinput-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            ::chmod(m_path.c_str(), 0755);
        }
    }
    ~ScratchDir() {
        // Taken-away permissions would stop the removal.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
            if (!entry.is_symlink(ignored)) {
                ::chmod(entry.path().c_str(), entry.is_directory(ignored) ? 0755 : 0644);
            }
        }
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good();
}

// Bytes that look like a compiled program: a fixed pseudo-random sequence with a line end here
// and there, so that the reader sees many short lines and some of 999 characters. It holds no
// valid record.
inline std::string BinaryBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x2417u;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A data record, 3000 NUL bytes up to a line end, the end record: what a file looks like that
// was cut off and padded with zeros by a crash. The NUL run is read as four lines, numbers 2 to
// 5 (three of 999 characters and one of three NULs and its line end).
inline std::string BytesWithNuls() {
    return ":0100000012ED\n" + std::string(3000, '\0') + "\n:00000001FF\n";
}

// A file of size bytes that holds only NUL bytes and takes no disk space.
inline bool MakeSparseFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized;
}

// What shows a change to a file: its type, permissions, owner, size, modification time and
// content. The content of a large file is not read; a sparse file that took a write has data
// somewhere, so its first data offset stands in for the content there.
struct FileState {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = -1;
    std::int64_t mtimeNs = 0;
    std::uint64_t content = 0;

    bool operator==(const FileState&) const = default;
};

inline constexpr off_t kLargestHashed = off_t{64} << 20;

inline FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return state;
    }
    state.mode = info.st_mode;
    state.owner = info.st_uid;
    state.group = info.st_gid;
    state.size = info.st_size;
    state.mtimeNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (!S_ISREG(info.st_mode)) {
        return state;
    }
    // Opened with root's rights or none; a file the test cannot read keeps content 0 both times.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return state;
    }
    if (info.st_size > kLargestHashed) {
        const off_t data = ::lseek(fd, 0, SEEK_DATA);
        state.content =
            data < 0 && errno == ENXIO ? ~std::uint64_t{0} : static_cast<std::uint64_t>(data);
    } else {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < got; ++i) {
                hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
            }
        }
        state.content = hash;
    }
    ::close(fd);
    return state;
}

}  // namespace badinput
