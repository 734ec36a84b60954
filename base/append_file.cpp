#include "base/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool CAppendFile::Open(const std::string& path) {
    m_fd = CUniqueFd(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    m_error = m_fd.Valid() ? 0 : errno;
    if (!m_fd.Valid()) {
        return false;
    }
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
