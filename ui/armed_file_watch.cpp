#include "ui/armed_file_watch.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileSystemWatcher>
#include <memory>

#include "download/hex_image.h"
#include "download/image_file.h"
#include "ui/memory_map_view.h"

CArmedFileWatch::CArmedFileWatch(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &CArmedFileWatch::OnQuiet);
    // The file itself for writes in place; its folder for a file renamed over it, deleted and
    // made again, which ends the watch on the file.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this,
            &CArmedFileWatch::OnSomethingChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &CArmedFileWatch::OnSomethingChanged);
}

CArmedFileWatch::Stamp CArmedFileWatch::StampOf(const std::string& path) {
    Stamp stamp;
    struct stat facts {};
    if (path.empty() || ::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.inode = facts.st_ino;
    stamp.size = facts.st_size;
    stamp.modifiedNs =
        static_cast<long long>(facts.st_mtim.tv_sec) * 1000000000LL + facts.st_mtim.tv_nsec;
    return stamp;
}

bool CArmedFileWatch::Complete(const std::string& path) {
    if (CMemoryMapView::FileSize(path) > CMemoryMapView::kLargestFileRead) {
        return false;  // no program for the board; not read on the window's thread
    }
    auto image = std::make_unique<CHexImage>();
    const HexLoadResult loaded =
        CImageFile(path, std::nullopt).Load(*image, std::nullopt, [](std::string_view) {});
    return loaded.opened && loaded.endRecord;
}

void CArmedFileWatch::Watch(const std::string& path) {
    m_quiet.stop();
    const QStringList files = m_watcher->files();
    if (!files.isEmpty()) {
        m_watcher->removePaths(files);
    }
    const QStringList directories = m_watcher->directories();
    if (!directories.isEmpty()) {
        m_watcher->removePaths(directories);
    }
    m_path = path;
    m_seen = StampOf(path);
    m_waiting = m_seen;
    WatchPaths();
}

void CArmedFileWatch::WatchPaths() {
    if (m_path.empty()) {
        return;
    }
    const QString file = QFile::decodeName(QByteArray::fromStdString(m_path));
    const std::size_t slash = m_path.find_last_of('/');
    const QString directory = QFile::decodeName(QByteArray::fromStdString(
        slash == std::string::npos ? std::string(".") : m_path.substr(0, slash + 1)));
    if (!m_watcher->directories().contains(directory)) {
        m_watcher->addPath(directory);
    }
    if (!m_watcher->files().contains(file) && StampOf(m_path).exists) {
        m_watcher->addPath(file);
    }
}

void CArmedFileWatch::OnSomethingChanged() {
    // A file renamed over the armed one is a new file: the watch goes on with it.
    WatchPaths();
    const Stamp now = StampOf(m_path);
    if (now == m_seen && !m_quiet.isActive()) {
        return;  // another file of the folder changed
    }
    m_waiting = now;
    m_quiet.start();  // from the last change on
}

void CArmedFileWatch::OnQuiet() {
    const Stamp now = StampOf(m_path);
    if (!(now == m_waiting)) {
        m_waiting = now;
        m_quiet.start();  // still being written
        return;
    }
    if (!now.exists) {
        emit Vanished();
        return;
    }
    if (now == m_seen) {
        emit Returned();  // back as it was
        return;
    }
    if (!Complete(m_path)) {
        emit Incomplete();  // a build stopped half way: its next write comes
        return;
    }
    m_seen = now;
    emit Rewritten();
}
