#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

// A file that records are appended to while other programs may append to it too: each record
// goes out in one write at the file's end (O_APPEND on POSIX, append-only access on Windows), and
// an exclusive lock (flock, LockFileEx) lets one writer at a time do what must not be done twice
// (a header in a new file).
class CAppendFile {
public:
    // Opens path for appending, creating it (on POSIX readable by all, less the umask); false
    // with the system's error in Error(). The open never waits: a FIFO that no program reads
    // fails with ENXIO instead of blocking until one does. A file is never created through a
    // symbolic link, as loggers that create files do: a link that points at nothing fails
    // (DanglingLink()), while an existing file reached through a link is appended to.
    bool Open(const std::string& path);
    // The last Open failed on a symbolic link that points at nothing.
    bool DanglingLink() const { return m_danglingLink; }
    bool Valid() const { return m_fd.Valid(); }
    // errno of the last call that failed.
    int Error() const { return m_error; }

    // Holds the file against the other appenders until Unlock, if no other holds it now; false
    // at once when one does (Error() EWOULDBLOCK) or the lock cannot be had (another error).
    bool TryLock();
    void Unlock();
    // The file's size now; false with the error.
    bool Size(std::uint64_t& size);
    // Writes bytes in one write at the file's end: the count written, -1 with the error. A short
    // count is not made up for: a second write could land behind another writer's record.
    long long WriteOnce(std::string_view bytes);
    // Whether the file can be cut back to an earlier size (a regular file on POSIX; on Windows
    // append-only access cannot).
    bool CanCutBack() const { return m_canCutBack; }
    // Cuts the file back to size, for a record written only in part; false with the error.
    bool CutBack(std::uint64_t size);

private:
    CUniqueFd m_fd;
    int m_error = 0;
    bool m_danglingLink = false;
    bool m_canCutBack = false;
};
