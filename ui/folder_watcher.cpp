#include "ui/folder_watcher.h"

#include <strings.h>
#include <QFile>
#include <QFileSystemWatcher>
#include <filesystem>

namespace {

constexpr const char* kHexExtension = ".hex";
constexpr std::size_t kHexExtensionLength = 4;

}  // namespace

CFolderWatcher::CFolderWatcher(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)) {
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CFolderWatcher::Changed);
}

bool CFolderWatcher::IsHexFileName(const std::string& name) {
    return name.size() > kHexExtensionLength && name.front() != '.' &&
           ::strcasecmp(name.c_str() + name.size() - kHexExtensionLength, kHexExtension) == 0;
}

std::vector<std::string> CFolderWatcher::HexFileNames(const std::string& directory,
                                                      bool* readable) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        const std::string name = entries->path().filename().string();
        if (IsHexFileName(name) && entries->is_regular_file(typeError)) {
            names.push_back(name);
        }
    }
    if (readable != nullptr) {
        *readable = !error;
    }
    return names;
}

void CFolderWatcher::Watch(const std::string& directory) {
    if (directory == m_directory) {
        return;
    }
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty()) {
        m_watcher->removePaths(watched);
    }
    m_directory = directory;
    if (!directory.empty()) {
        // A folder that cannot be watched (no inotify left) is listed once, as it always was.
        m_watcher->addPath(QFile::decodeName(QByteArray::fromStdString(directory)));
    }
}
