#include "base/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool IsDanglingLink(const std::string& path) {
    struct stat link {};
    struct stat target {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
           ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
}

}  // namespace

bool CAppendFile::Open(const std::string& path) {
    m_fd = CUniqueFd();
    m_danglingLink = false;
    m_canCutBack = false;
    // An existing file first, through a link or not; only then a new one, which O_EXCL never
    // makes through a link. Another program may make the file between the two: then it is
    // opened as it is now.
    constexpr int kTries = 3;
    int fd = -1;
    m_error = 0;
    for (int i = 0; i < kTries && fd < 0; ++i) {
        fd = ::open(path.c_str(), kOpenFlags);
        if (fd >= 0 || (m_error = errno) != ENOENT) {
            break;
        }
        fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0 || (m_error = errno) != EEXIST) {
            break;
        }
        if (IsDanglingLink(path)) {
            m_danglingLink = true;
            m_error = ENOENT;
            break;
        }
    }
    m_fd = CUniqueFd(fd);
    if (!m_fd.Valid()) {
        return false;
    }
    m_error = 0;
    struct stat info {};
    m_canCutBack = ::fstat(m_fd.Get(), &info) == 0 && S_ISREG(info.st_mode);
    // Only the open had to be kept from waiting; a record is then written whole, as to a file.
    const int flags = ::fcntl(m_fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(m_fd.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        m_error = errno;
        m_fd = CUniqueFd();
        return false;
    }
    return true;
}

bool CAppendFile::TryLock() {
    int result = -1;
    do {
        result = ::flock(m_fd.Get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    m_error = result == 0 ? 0 : errno;
    return result == 0;
}

void CAppendFile::Unlock() {
    ::flock(m_fd.Get(), LOCK_UN);
}

bool CAppendFile::Size(std::uint64_t& size) {
    struct stat info {};
    if (::fstat(m_fd.Get(), &info) != 0) {
        m_error = errno;
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

long long CAppendFile::WriteOnce(std::string_view bytes) {
    ssize_t written = -1;
    do {
        written = ::write(m_fd.Get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        m_error = errno;
    }
    return written;
}

bool CAppendFile::CutBack(std::uint64_t size) {
    int result = -1;
    do {
        result = ::ftruncate(m_fd.Get(), static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    m_error = result == 0 ? 0 : errno;
    return result == 0;
}
