#include "base/system_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

ssize_t CSystemIo::Read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool CSystemIo::WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool CSystemIo::Rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool CSystemIo::Readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && watched.revents != 0;
}
