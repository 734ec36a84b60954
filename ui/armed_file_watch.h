#pragma once

#include <sys/types.h>
#include <QObject>
#include <QTimer>
#include <string>

class QFileSystemWatcher;

// Watches the armed file for a build that rewrites it. A compiler writes its output in several
// goes, or writes a new file and renames it over the old one; Rewritten comes once the file has
// stayed unchanged for kQuietMs after the last change, and only when it is complete then: its
// reader finds its end (a HEX file's end record). A file that is still incomplete waits for the
// next change.
class CArmedFileWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kQuietMs = 600;

    explicit CArmedFileWatch(QObject* parent = nullptr);

    // Watches path from now on; empty watches nothing. The file as it is now counts as seen.
    void Watch(const std::string& path);
    const std::string& Path() const { return m_path; }

    // True when the file at path can be read and its reader reaches the file's end as its
    // format defines it; false for a file larger than the window reads for a look.
    static bool Complete(const std::string& path);

signals:
    void Rewritten();
    // The file has gone (removed, or renamed away), or is back as it was.
    void Vanished();
    void Returned();
    // A change has left the file incomplete; Rewritten follows once it is complete.
    void Incomplete();

private:
    // What tells one version of the file from the next.
    struct Stamp {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        bool operator==(const Stamp& other) const = default;
    };
    static Stamp StampOf(const std::string& path);

    void OnSomethingChanged();
    void OnQuiet();
    void WatchPaths();

    QFileSystemWatcher* m_watcher;
    QTimer m_quiet;
    std::string m_path;
    Stamp m_seen;     // the version last taken as the file's (sent, or there when armed)
    Stamp m_waiting;  // the version the quiet time runs for
};
