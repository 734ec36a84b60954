#include "base/non_blocking_writer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

CNonBlockingWriter::CNonBlockingWriter(int fd) : m_fd(fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        return;  // a file takes what it is given; a descriptor that is not open only fails
    }
    if (S_ISSOCK(info.st_mode)) {
        m_socket = true;
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    m_own = CUniqueFd(open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (m_own.Valid() || errno == ENXIO || errno == EPIPE) {
        // Without a reader a pipe cannot be opened again, and a write to it fails at once.
        return;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        m_foundFlags = flags;
    }
}

CNonBlockingWriter::~CNonBlockingWriter() {
    if (m_foundFlags >= 0) {
        fcntl(m_fd, F_SETFL, m_foundFlags);
    }
}

ssize_t CNonBlockingWriter::Write(std::string_view bytes) {
    for (;;) {
        const ssize_t written =
            m_socket ? send(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                     : write(Fd(), bytes.data(), bytes.size());
        if (written >= 0 || errno != EINTR) {
            return written;
        }
    }
}
