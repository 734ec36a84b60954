#include "base/system_io.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

// The C runtime's read and write count in unsigned int and return int: a transfer is cut into
// pieces that both can hold. Windows interrupts no transfer with a signal.

ssize_t CSystemIo::Read(int fd, void* buffer, std::size_t size) {
    const auto count = static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX));
    return ::_read(fd, buffer, count);
}

bool CSystemIo::WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto count = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int written = ::_write(fd, bytes.data(), count);
        if (written < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool CSystemIo::Rewind(int fd) {
    return ::_lseeki64(fd, 0, SEEK_SET) == 0;
}

bool CSystemIo::Readable(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE: {
            DWORD waiting = 0;
            // A pipe whose writer has gone reads its end at once.
            return !PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0;
        }
        case FILE_TYPE_CHAR: {
            DWORD events = 0;
            if (GetNumberOfConsoleInputEvents(handle, &events)) {
                return events > 0;
            }
            return false;  // a device other than the console: only its own calls can tell
        }
        case FILE_TYPE_DISK:
            return true;  // a file never keeps a read waiting
        default:
            return false;
    }
}
