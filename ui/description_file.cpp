#include "ui/description_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/system_io.h"
#include "base/unique_fd.h"

namespace {

constexpr const char* kExtension = ".txt";
constexpr std::size_t kExtensionLength = 4;

}  // namespace

CDescriptionFile::Result CDescriptionFile::Read(const std::string& directory,
                                                const std::string& title, std::string& text) {
    text.clear();
    std::string path = directory + title + kExtension;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        const std::string other = FindOtherCase(directory, title);
        if (other.empty()) {
            return Result::kNotFound;
        }
        path = directory + other;
    }
    return ReadPath(path, text);
}

CDescriptionFile::Result CDescriptionFile::ReadPath(const std::string& path, std::string& text) {
    struct stat status {};
    int error = 0;
    const CUniqueFd file = CUniqueFd::OpenRegularFile(path, status, error);
    if (!file.Valid()) {
        return Result::kNotFound;
    }
    char buffer[kMaxLength + 1] = {};
    std::size_t total = 0;
    while (total < kMaxLength) {
        const ssize_t got = CSystemIo::Read(file.Get(), buffer + total, kMaxLength - total);
        if (got < 0) {
            return Result::kNotFound;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    if (total == 0) {
        return Result::kEmpty;
    }
    text.assign(buffer, ::strnlen(buffer, total));
    return Result::kRead;
}

std::string CDescriptionFile::FindOtherCase(const std::string& directory,
                                            const std::string& title) {
    std::vector<std::string> candidates;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() == title.size() + kExtensionLength &&
            name.compare(0, title.size(), title) == 0 &&
            ::strcasecmp(name.c_str() + title.size(), kExtension) == 0) {
            candidates.push_back(name);
        }
    }
    if (candidates.empty()) {
        return {};
    }
    // Several spellings ("a.TXT", "a.Txt"): the same one every time.
    return *std::min_element(candidates.begin(), candidates.end());
}
