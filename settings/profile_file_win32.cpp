#include "settings/profile_file.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/wide_text.h"

namespace {

constexpr int kTemporaryNameAttempts = 16;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return ".";
    }
    return path.substr(0, separator);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(CWideText::FromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates directory and its missing parents.
bool EnsureDirectory(const std::string& directory) {
    if (IsDirectory(directory)) {
        return true;
    }
    for (std::size_t i = 0; i <= directory.size(); ++i) {
        if (i < directory.size() && !IsSeparator(directory[i])) {
            continue;
        }
        const std::string prefix = directory.substr(0, i);
        // "", "C:" and "\\server" are no directories to create.
        if (prefix.empty() || prefix.back() == ':' || IsDirectory(prefix)) {
            continue;
        }
        if (!CreateDirectoryW(CWideText::FromUtf8(prefix).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return IsDirectory(directory);
}

// Removes the temporary file of a write that did not reach its move.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFileGuard() {
        if (!m_path.empty()) {
            DeleteFileW(CWideText::FromUtf8(m_path).c_str());
        }
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// A new file of a fresh name beside the profile, so that the move that puts it in place stays
// within one volume.
HANDLE CreateTemporaryFile(const std::string& path, std::string& temporaryPath) {
    std::random_device random;
    std::uniform_int_distribution<unsigned long> pick(0, 0xFFFFFFFFUL);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08lx", pick(random));
        temporaryPath = DirectoryOf(path) + "\\" + FileNameOf(path) + suffix + ".tmp";
        const HANDLE file = CreateFileW(CWideText::FromUtf8(temporaryPath).c_str(), GENERIC_WRITE,
                                        0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string CProfileFile::DefaultPath(const std::string& fileName) {
    // The user's roaming application data, where Windows programs keep their settings; as
    // Windows spells it, since a user's folder is named after the user (C:\Users\José).
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || appData[0] == L'\0') {
        return fileName;  // no profile directory to speak of: the working directory it is
    }
    std::string directory = CWideText::ToUtf8(appData);
    while (directory.size() > 3 && IsSeparator(directory.back())) {
        directory.pop_back();
    }
    return IsSeparator(directory.back()) ? directory + fileName : directory + "\\" + fileName;
}

std::string CProfileFile::Stamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return {};
    }
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%lu:%lu:%lu:%lu:%lu", data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime,
                  data.dwFileAttributes);
    return stamp;
}

std::optional<std::string> CProfileFile::WriteTarget(const std::string& path) {
    return path;
}

bool CProfileFile::MayReplace(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(CWideText::FromUtf8(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool CProfileFile::Replace(const std::string& path, std::string_view text,
                           const std::optional<struct stat>& metadata) {
    if (!metadata && !EnsureDirectory(DirectoryOf(path))) {
        return false;
    }
    std::string temporaryPath;
    const HANDLE file = CreateTemporaryFile(path, temporaryPath);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    TemporaryFileGuard guard(temporaryPath);
    bool written = true;
    while (written && !text.empty()) {
        DWORD count = 0;
        written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &count, nullptr) &&
                  count > 0;
        text.remove_prefix(count);
    }
    written = written && FlushFileBuffers(file);
    if (!CloseHandle(file) || !written) {
        return false;
    }
    if (!MoveFileExW(CWideText::FromUtf8(temporaryPath).c_str(), CWideText::FromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    guard.Release();
    return true;
}
