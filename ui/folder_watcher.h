#pragma once

#include <QObject>
#include <string>
#include <vector>

class QFileSystemWatcher;

// The HEX files of the window's folder, and a watch on that folder: Changed comes whenever a
// file is added, removed or renamed there, so that the list follows a build that makes a new
// file or a clean that removes one.
class CFolderWatcher : public QObject {
    Q_OBJECT

public:
    explicit CFolderWatcher(QObject* parent = nullptr);

    // The names of the regular files in directory that match "*.hex" without regard to case,
    // hidden files (a name starting with a dot) left out, in no particular order. readable, when
    // given, is set false when the folder cannot be read.
    static std::vector<std::string> HexFileNames(const std::string& directory,
                                                 bool* readable = nullptr);
    // True for a name "*.hex" matches, in any letter case, that is no hidden file.
    static bool IsHexFileName(const std::string& name);

    // Watches directory from now on, instead of the folder watched before; empty watches none.
    void Watch(const std::string& directory);

signals:
    void Changed();

private:
    QFileSystemWatcher* m_watcher;
    std::string m_directory;
};
