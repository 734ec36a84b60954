#include "base/append_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/wide_text.h"

namespace {

HANDLE HandleOf(const CUniqueFd& fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.Get()));
}

int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

bool CAppendFile::Open(const std::string& path) {
    // Append-only access: every write goes to the file's end as it is at that moment, in one
    // piece, whoever else appends meanwhile. Others may read, append and delete as on POSIX.
    const HANDLE handle = CreateFileW(CWideText::FromUtf8(path).c_str(),
                                      FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = ErrnoFor(GetLastError());
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        m_error = errno;
        CloseHandle(handle);
        return false;
    }
    m_fd = CUniqueFd(fd);
    m_error = 0;
    return true;
}

bool CAppendFile::TryLock() {
    // The whole file, as far as it may ever reach; at once, whether or not another holds it.
    OVERLAPPED from{};
    if (LockFileEx(HandleOf(m_fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &from)) {
        m_error = 0;
        return true;
    }
    const DWORD error = GetLastError();
    m_error =
        error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : ErrnoFor(error);
    return false;
}

void CAppendFile::Unlock() {
    OVERLAPPED from{};
    UnlockFileEx(HandleOf(m_fd), 0, MAXDWORD, MAXDWORD, &from);
}

bool CAppendFile::Size(std::uint64_t& size) {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(HandleOf(m_fd), &length)) {
        m_error = ErrnoFor(GetLastError());
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

long long CAppendFile::WriteOnce(std::string_view bytes) {
    // A record is far below what one write can take.
    DWORD written = 0;
    if (!WriteFile(HandleOf(m_fd), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
        m_error = ErrnoFor(GetLastError());
        return -1;
    }
    return written;
}

bool CAppendFile::CutBack(std::uint64_t) {
    m_error = ENOTSUP;  // append-only access cannot set the end of the file
    return false;
}
