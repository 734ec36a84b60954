#include "base/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

bool CStandardStreams::EnsureOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // open returns the lowest free number, which is this one since the lower ones are open
        // by now. Standard input reads nothing, the others swallow what they are given. The
        // descriptor stays open for the life of the program: it is that standard stream now.
        const int filler = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (filler < 0) {
            return false;
        }
        if (filler != fd) {
            ::close(filler);  // another thread opened something meanwhile
            return false;
        }
    }
    return true;
}

void CStandardStreams::KeepRunningWhenReaderGoes() {
    std::signal(SIGPIPE, SIG_IGN);
}
