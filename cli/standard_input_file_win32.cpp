#include "cli/standard_input_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/system_io.h"
#include "base/wide_text.h"

namespace {

int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

}  // namespace

const char* CStandardInputFile::EndKeys() {
    return "Ctrl-Z and Enter";
}

// The copy is a temporary file that Windows deletes when its last handle closes: the reader
// opens it by its name meanwhile, allowing that deletion, and nothing is left behind however the
// program ends.
CStandardInputFile::CStandardInputFile() {
    // Wide names: the temporary folder is under the user's, which is named after the user.
    wchar_t directory[MAX_PATH + 1] = {};
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"z41", 0, path) == 0) {
        m_error = ErrnoFor(GetLastError());
        return;
    }
    const HANDLE handle = CreateFileW(
        path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_error = ErrnoFor(GetLastError());
        DeleteFileW(path);
        return;
    }
    CUniqueFd copy(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY));
    if (!copy.Valid()) {
        m_error = errno;
        CloseHandle(handle);
        return;
    }
    // Standard input's bytes as they are, without the C runtime's line-end translation.
    ::_setmode(0, _O_BINARY);
    char buffer[65536];
    for (long long total = 0;;) {
        const ssize_t got = CSystemIo::Read(0, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got > 0 && (total += got) > kLimit) {
            m_error = EFBIG;  // no file for the image: not worth the disk it would fill
            return;
        }
        if (got < 0) {
            m_error = errno;
            return;
        }
        if (!CSystemIo::WriteAll(copy.Get(),
                                 std::string_view(buffer, static_cast<std::size_t>(got)))) {
            m_error = errno;
            return;
        }
    }
    m_path = CWideText::ToUtf8(path);
    m_file = std::move(copy);
}
