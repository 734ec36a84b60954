#include "serial/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "serial/child_process.h"

namespace {

namespace fs = std::filesystem;

// Two lock directories of a test's own, removed with the object.
class LockDirectories {
public:
    LockDirectories() {
        std::string pattern = (fs::temp_directory_path() / "z417-lock-test-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        fs::create_directory(First());
        fs::create_directory(Second());
    }
    ~LockDirectories() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    LockDirectories(const LockDirectories&) = delete;
    LockDirectories& operator=(const LockDirectories&) = delete;

    std::string First() const { return m_root + "/run-lock"; }
    std::string Second() const { return m_root + "/var-lock"; }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

std::string AsciiPid(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string BinaryPid(pid_t pid) {
    const std::int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

constexpr const char* kDevice = "/dev/ttyZ417test";

TEST(UucpLockTest, LockNameIsTheDevicesFileNameAfterLinks) {
    LockDirectories dirs;
    EXPECT_EQ(CUucpLock::LockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    const std::string link = dirs.Root() + "/board";
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(CUucpLock::LockName(link), "LCK..null");
}

TEST(UucpLockTest, AcquireWritesOurPidAndReleaseRemovesIt) {
    LockDirectories dirs;
    const std::string lockPath = dirs.First() + "/LCK..ttyZ417test";
    {
        CUucpLock lock({dirs.First(), dirs.Second()});
        pid_t holder = -1;
        ASSERT_TRUE(lock.Acquire(kDevice, holder));
        EXPECT_EQ(holder, 0);
        EXPECT_TRUE(lock.Held());
        EXPECT_EQ(lock.Path(), lockPath);
        EXPECT_EQ(Contents(lockPath), AsciiPid(::getpid()));
        struct stat info {};
        ASSERT_EQ(::stat(lockPath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        // Only the one file: no temporary left behind, nothing in the second directory.
        EXPECT_EQ(std::distance(fs::directory_iterator(dirs.First()), {}), 1);
        EXPECT_TRUE(fs::is_empty(dirs.Second()));

        // A second port of this very process finds the device taken.
        CUucpLock second({dirs.First(), dirs.Second()});
        EXPECT_FALSE(second.Acquire(kDevice, holder));
        EXPECT_EQ(holder, ::getpid());

        lock.Release();
        EXPECT_FALSE(lock.Held());
        EXPECT_FALSE(fs::exists(lockPath));
        ASSERT_TRUE(lock.Acquire(kDevice, holder));
    }
    EXPECT_FALSE(fs::exists(lockPath)) << "the destructor releases";
}

TEST(UucpLockTest, LiveLockIsHonouredAndAStaleOneTakenOver) {
    ChildProcess live([] { return std::string("ready"); });
    ASSERT_EQ(live.Line(), "ready");
    const pid_t dead = DeadPid();
    const struct {
        const char* name;
        bool inSecondDirectory;
        std::string contents;
        bool honoured;
    } cases[] = {
        {"live, ASCII", false, AsciiPid(live.Pid()), true},
        {"live, binary", false, BinaryPid(live.Pid()), true},
        {"live, in the second directory", true, AsciiPid(live.Pid()), true},
        {"dead", false, AsciiPid(dead), false},
        {"dead, in the second directory", true, AsciiPid(dead), false},
        {"no number", false, "garbage\n", false},
        {"empty", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockDirectories dirs;
        const std::string existing =
            (c.inSecondDirectory ? dirs.Second() : dirs.First()) + "/LCK..ttyZ417test";
        Write(existing, c.contents);
        CUucpLock lock({dirs.First(), dirs.Second()});
        EXPECT_EQ(lock.Holder(kDevice), c.honoured ? live.Pid() : 0);
        std::string heldThrough;
        lock.Holder(kDevice, heldThrough);
        EXPECT_EQ(heldThrough, c.honoured ? existing : "") << "the lock file that holds it";
        pid_t holder = -1;
        const bool acquired = lock.Acquire(kDevice, holder);
        if (c.honoured) {
            EXPECT_FALSE(acquired);
            EXPECT_EQ(holder, live.Pid());
            EXPECT_FALSE(lock.Held());
            EXPECT_EQ(Contents(existing), c.contents) << "someone else's lock is left alone";
        } else {
            ASSERT_TRUE(acquired);
            EXPECT_EQ(Contents(lock.Path()), AsciiPid(::getpid()));
        }
    }
}

TEST(UucpLockTest, LockDirectoryThatTakesNoFileIsNoReasonToRefuse) {
    LockDirectories dirs;
    CUucpLock lock({dirs.Root() + "/missing"});
    pid_t holder = -1;
    EXPECT_TRUE(lock.Acquire(kDevice, holder));
    EXPECT_FALSE(lock.Held());
    lock.Release();  // nothing to remove
}

TEST(UucpLockTest, ReleaseLeavesALockThatIsNoLongerOurs) {
    LockDirectories dirs;
    CUucpLock lock({dirs.First()});
    pid_t holder = -1;
    ASSERT_TRUE(lock.Acquire(kDevice, holder));
    ChildProcess other([] { return std::string("ready"); });
    Write(lock.Path(), AsciiPid(other.Pid()));
    const std::string path = lock.Path();
    lock.Release();
    EXPECT_EQ(Contents(path), AsciiPid(other.Pid()));
}

// Takes every descriptor the process may still open while it lives, and gives them back with
// the limit as it was.
class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        // A low limit, so that using it up costs a few descriptors, not a million.
        rlimit low = m_limit;
        low.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) {
            m_taken.push_back(fd);
        }
        m_error = errno;
    }
    ~NoDescriptorsLeft() {
        for (const int fd : m_taken) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;
    // EMFILE once every descriptor is taken.
    int Error() const { return m_error; }

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
    int m_error = 0;
};

// A run of many ports may use up its descriptors: releasing a lock then cannot open the file to
// read the pid in it, and must still remove our own lock, and still leave one that another
// program has put in its place.
TEST(UucpLockTest, ReleaseWithoutADescriptorLeftRemovesOnlyOurOwnLock) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another program's lock in its place" : "our own lock");
        LockDirectories dirs;
        CUucpLock lock({dirs.First()});
        pid_t holder = -1;
        ASSERT_TRUE(lock.Acquire(kDevice, holder));
        ASSERT_TRUE(lock.Held());
        const std::string path = lock.Path();
        ChildProcess other([] { return std::string("ready"); });
        if (replaced) {
            // Put in place whole, as lock files are: a new file renamed over ours.
            Write(path + ".new", AsciiPid(other.Pid()));
            fs::rename(path + ".new", path);
        }
        {
            NoDescriptorsLeft full;
            ASSERT_EQ(full.Error(), EMFILE);
            lock.Release();
        }
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(fs::exists(path), replaced) << "lock left behind, or another's removed";
        if (replaced) {
            EXPECT_EQ(Contents(path), AsciiPid(other.Pid()));
        }
    }
}

}  // namespace
