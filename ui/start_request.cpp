#include "ui/start_request.h"

#include <filesystem>

namespace {

std::string WithSlash(std::string directory) {
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

}  // namespace

const char* CStartRequest::Usage() {
    return "usage: z417-loader [--from-desktop] [FOLDER | FILE]";
}

CStartRequest CStartRequest::Parse(const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory) {
    CStartRequest request;
    std::vector<std::string> paths;
    bool optionsEnd = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && argument == kFromDesktopOption) {
            request.fromDesktop = true;
        } else if (!optionsEnd && argument.size() > 1 && argument.front() == '-') {
            request.error = "unknown option '" + argument + "'";
            return request;
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() > 1) {
        request.error = "one folder or one file, not " + std::to_string(paths.size());
        return request;
    }
    if (paths.empty()) {
        return request;
    }
    std::filesystem::path path(paths.front());
    if (path.is_relative()) {
        path = std::filesystem::path(workingDirectory) / path;
    }
    path = path.lexically_normal();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        request.error = "'" + paths.front() + "': no such file or folder";
        return request;
    }
    if (std::filesystem::is_directory(status)) {
        request.folder = WithSlash(path.string());
        return request;
    }
    std::string file = path.string();
    if (!file.empty() && file.back() == '/') {
        file.pop_back();  // "x.hex/" names no file; the system said so already
    }
    request.file = file;
    request.folder = WithSlash(std::filesystem::path(file).parent_path().string());
    return request;
}
