#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CUniqueFd CUniqueFd::OpenRegularFile(const std::string& path, struct stat& info, int& error) {
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) {
        error = errno;
        return fd;
    }
    if (::fstat(fd.Get(), &info) != 0) {
        error = errno;
        return CUniqueFd();
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return CUniqueFd();
    }
    error = 0;
    return fd;
}

bool CUniqueFd::Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::close(fd) == 0;
}

void CUniqueFd::Reset() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
