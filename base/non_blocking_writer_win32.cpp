// Writing without waiting on Windows: a console and a file take what they are given at once; a
// pipe is switched to Windows' no-wait mode for the writer's life alone and put back as it was
// found. A pipe that refuses the mode (one a compatibility layer maps onto its host's pipe) is
// written as it is, and the writer then waits for its reader.
#include "base/non_blocking_writer.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

CNonBlockingWriter::CNonBlockingWriter(int fd) : m_fd(fd) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) {
        return;
    }
    DWORD state = 0;
    if (!GetNamedPipeHandleStateA(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) ||
        (state & PIPE_NOWAIT) != 0) {
        return;
    }
    DWORD noWait = (state & ~static_cast<DWORD>(PIPE_WAIT)) | PIPE_NOWAIT;
    if (SetNamedPipeHandleState(handle, &noWait, nullptr, nullptr)) {
        m_foundFlags = static_cast<int>(state);
    }
}

CNonBlockingWriter::~CNonBlockingWriter() {
    if (m_foundFlags >= 0) {
        DWORD found = static_cast<DWORD>(m_foundFlags);
        SetNamedPipeHandleState(HandleOf(m_fd), &found, nullptr, nullptr);
    }
}

// Past the C runtime, whose text mode would turn each LF of the board's bytes into CR LF.
ssize_t CNonBlockingWriter::Write(std::string_view bytes) {
    DWORD written = 0;
    if (!WriteFile(HandleOf(m_fd), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
        const DWORD error = GetLastError();
        errno = error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : EIO;
        return -1;
    }
    if (written == 0 && !bytes.empty()) {
        errno = EAGAIN;  // a pipe in no-wait mode with no room
        return -1;
    }
    return static_cast<ssize_t>(written);
}
