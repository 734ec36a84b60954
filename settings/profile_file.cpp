// The profile's file on a POSIX system: in the XDG configuration directory, replaced by a rename
// that keeps its permission bits and owner, written through a symbolic link.
#include "settings/profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/account_names.h"
#include "base/system_io.h"
#include "base/unique_fd.h"

namespace {

constexpr mode_t kNewDirectoryMode = 0700;  // the user's configuration directory is private
constexpr mode_t kNewFileMode = 0666;       // narrowed by the umask
constexpr mode_t kTemporaryFileMode = 0600;
constexpr int kTemporaryNameAttempts = 16;
constexpr std::string_view kConfigSubdirectory = "/.config";

// Removes the temporary file of a write that did not reach its rename.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFileGuard() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates directory and its missing parents, each private to the user.
bool EnsureDirectory(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    std::size_t next = directory.find_first_not_of('/');
    while (next != std::string::npos) {
        const std::size_t slash = directory.find('/', next);
        const std::string prefix = directory.substr(0, slash);
        if (::mkdir(prefix.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
            return false;
        }
        next = slash == std::string::npos ? slash : directory.find_first_not_of('/', slash);
    }
    return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates a temporary file of a fresh name beside the profile, so that the rename that puts it
// in place stays within one file system.
CUniqueFd CreateTemporaryFile(const std::string& directory, const std::string& fileName,
                              mode_t mode, std::string& temporaryPath) {
    std::random_device random;
    std::uniform_int_distribution<unsigned long> pick(0, 0xFFFFFFFFUL);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08lx", pick(random));
        temporaryPath = directory + "/." + fileName + suffix;
        CUniqueFd fd(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.Valid() || errno != EEXIST) {
            return fd;
        }
    }
    return CUniqueFd();
}

// Puts text in place of the file at path: a temporary file is written and flushed to the disk
// and then renamed over the old one, so the old profile stays whole until the new one is
// complete. The old file's permission bits (and, where allowed, its owner) carry over.
bool ReplaceFile(const std::string& path, std::string_view text,
                 const std::optional<struct stat>& metadata) {
    const std::string directory = DirectoryOf(path);
    if (!metadata && !EnsureDirectory(directory)) {
        return false;
    }
    std::string temporaryPath;
    CUniqueFd fd = CreateTemporaryFile(directory, FileNameOf(path),
                                       metadata ? kTemporaryFileMode : kNewFileMode, temporaryPath);
    if (!fd.Valid()) {
        return false;
    }
    TemporaryFileGuard guard(temporaryPath);
    if (!CSystemIo::WriteAll(fd.Get(), text)) {
        return false;
    }
    if (metadata) {
        if (::fchmod(fd.Get(), metadata->st_mode & 07777) != 0) {
            return false;
        }
        if (metadata->st_uid != ::geteuid() || metadata->st_gid != ::getegid()) {
            // Only a privileged writer may hand the file back to its owner; others keep theirs.
            [[maybe_unused]] const int ignored =
                ::fchown(fd.Get(), metadata->st_uid, metadata->st_gid);
        }
    }
    if (::fsync(fd.Get()) != 0 || !fd.Close()) {
        return false;
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        return false;
    }
    guard.Release();
    // Make the rename itself durable; the profile is already whole either way.
    const CUniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFd.Valid()) {
        ::fsync(directoryFd.Get());
    }
    return true;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const std::optional<std::string> directory = CAccountNames::HomeDirectory(::getuid());
    if (directory && !directory->empty() && directory->front() == '/') {
        return *directory;
    }
    return {};
}

std::string WithoutTrailingSlashes(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

}  // namespace

std::string CProfileFile::DefaultPath(const std::string& fileName) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        const std::string directory = WithoutTrailingSlashes(configHome);
        return directory == "/" ? directory + fileName : directory + "/" + fileName;
    }
    const std::string home = HomeDirectory();
    if (home.empty()) {
        return fileName;  // no home to speak of: the working directory is all there is
    }
    return WithoutTrailingSlashes(home) + std::string(kConfigSubdirectory) + "/" + fileName;
}

std::string CProfileFile::Stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    char stamp[160];
    std::snprintf(stamp, sizeof stamp, "%ju:%ju:%jd:%jd.%09ld:%jd.%09ld",
                  static_cast<std::uintmax_t>(info.st_dev),
                  static_cast<std::uintmax_t>(info.st_ino),
                  static_cast<std::intmax_t>(info.st_size),
                  static_cast<std::intmax_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                  static_cast<std::intmax_t>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
    return stamp;
}

std::optional<std::string> CProfileFile::WriteTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

bool CProfileFile::MayReplace(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool CProfileFile::Replace(const std::string& path, std::string_view text,
                           const std::optional<struct stat>& metadata) {
    return ReplaceFile(path, text, metadata);
}
