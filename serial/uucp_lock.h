#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The lock files by which terminal programs have long told each other that a serial device is
// taken: LCK..NAME in a lock directory, NAME being the device's file name, holding the owner's
// process number as ten ASCII digits and a newline. A lock whose process is alive keeps the
// device from us; one whose process has ended is stale and is taken over. While the port is
// open we hold a lock of our own, so that programs that look for these files see us too.
class CUucpLock {
public:
    // The usual lock directories; the first that exists and takes files gets our lock.
    static std::vector<std::string> DefaultDirectories();

    explicit CUucpLock(std::vector<std::string> directories = DefaultDirectories());
    ~CUucpLock();
    CUucpLock(const CUucpLock&) = delete;
    CUucpLock& operator=(const CUucpLock&) = delete;

    // "LCK..ttyUSB0" for /dev/ttyUSB0, also when reached through a symbolic link.
    static std::string LockName(const std::string& devicePath);

    // The live process whose lock file names devicePath, 0 when there is none. A process of
    // another user counts as alive; so does this one, when another port of ours holds it.
    pid_t Holder(const std::string& devicePath) const;
    // The same, with the path of the holder's lock file (left as it was when there is none).
    pid_t Holder(const std::string& devicePath, std::string& lockPath) const;

    // Takes the lock on devicePath. False, with the holder's process number, when a live
    // process holds it. A lock directory that does not take our file is no reason to refuse
    // the device: the lock is then simply not held (Held() is false) and the open goes on.
    bool Acquire(const std::string& devicePath, pid_t& holder);
    // Removes our lock file, when we hold one.
    void Release();
    // Whether a lock file of ours exists now, and where.
    bool Held() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    // What our lock file was when it was put in place, for telling it apart from another
    // program's without a descriptor when none can be had.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
    };
    static bool IdentityOf(const std::string& path, Identity& identity);
    bool StillOurs() const;

    std::vector<std::string> m_directories;
    std::string m_path;
    Identity m_identity;
};
