#include "cli/standard_input_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

const char* CStandardInputFile::EndKeys() {
    return "Ctrl-D";
}

CStandardInputFile::CStandardInputFile() {
    CUniqueFd copy(::memfd_create("z417-load-stdin", MFD_CLOEXEC));
    if (!copy.Valid()) {
        m_error = errno;
        return;
    }
    char buffer[65536];
    for (long long total = 0;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got > 0 && (total += got) > kLimit) {
            m_error = EFBIG;  // no file for the image: not worth the memory it would fill
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = errno;
            return;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(copy.Get(), buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                m_error = errno;
                return;
            }
            done += put > 0 ? put : 0;
        }
    }
    m_path = "/proc/self/fd/" + std::to_string(copy.Get());
    m_file = std::move(copy);
}
