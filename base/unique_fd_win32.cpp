#include "base/unique_fd.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/wide_text.h"

namespace {

// The errno that stands for why CreateFile refused a file.
int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EINVAL;
    }
}

// Whether path names a device rather than a file: "COM1", "NUL" and "C:\any\COM1" reach the
// device itself, whose full name then starts with "\\.\". Opening a serial port only to refuse
// it would still raise its DTR line.
bool NamesDevice(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH && std::wstring_view(full).starts_with(L"\\\\.\\");
}

}  // namespace

CUniqueFd CUniqueFd::OpenRegularFile(const std::string& path, struct stat& info, int& error) {
    const std::wstring wide = CWideText::FromUtf8(path);
    if (path.empty() || NamesDevice(wide) || path.starts_with("\\\\.\\") ||
        path.starts_with("//./")) {
        error = path.empty() ? ENOENT : EINVAL;
        return CUniqueFd();
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
        return CUniqueFd();
    }
    // Others may read, write and delete the file meanwhile, as on POSIX; a copy of standard
    // input that goes when its last reader closes it opens only so.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = ErrnoFor(GetLastError());
        return CUniqueFd();
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        error = EINVAL;
        return CUniqueFd();
    }
    // Binary, as on every other system: the reader takes line ends apart itself.
    CUniqueFd fd(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY));
    if (!fd.Valid()) {
        error = errno;
        CloseHandle(handle);
        return fd;
    }
    if (::fstat(fd.Get(), &info) != 0) {
        error = errno;
        return CUniqueFd();
    }
    error = 0;
    return fd;
}

bool CUniqueFd::Close() {
    const int fd = std::exchange(m_fd, -1);
    return fd < 0 || ::_close(fd) == 0;
}

void CUniqueFd::Reset() {
    if (m_fd >= 0) {
        ::_close(m_fd);
        m_fd = -1;
    }
}
