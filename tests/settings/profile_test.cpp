#include "settings/profile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFourLines = "[Port]\nBaudrate=9600\nPort=COM1\nDestination=2\n";

// A scratch directory per test; the real configuration directory is never touched.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "z417-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Lets an unprivileged child process reach the files of the tests that need one.
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }

    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir, ignored)) {
            if (!entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(m_dir, ignored);
    }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream out(m_dir / name, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::string Contents(const std::string& name) const {
        std::ifstream in(m_dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every name in the scratch directory, sorted: shows a created file or a temporary file left
    // behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
            names.push_back(entry.path().lexically_relative(m_dir).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

// Runs work in a child process whose permissions count: as root (where permission bits stop
// nothing) the child takes the identity of "nobody" first. The result of work, or nothing when
// the child could not drop its privileges.
std::optional<bool> RunUnprivileged(const std::function<bool()>& work) {
    constexpr uid_t kNobody = 65534;
    constexpr int kCannotDrop = 2;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(kCannotDrop);
        }
        ::_exit(work() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == kCannotDrop) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 1;
}

// Restores an environment variable when the test ends.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_saved = value;
        }
    }
    ~EnvironmentGuard() {
        if (m_saved) {
            ::setenv(m_name, m_saved->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(ProfileDefaultPath, ConfigurationDirectoryAndFileTitle) {
    struct Case {
        const char* configHome;  // nullptr: unset
        const char* appName;
        const char* expected;
    };
    const Case cases[] = {
        {"/cfg", "z417-loader", "/cfg/z417-loader.INI"},
        {"/cfg/", "z417-loader", "/cfg/z417-loader.INI"},
        {"/cfg", "renamed", "/cfg/renamed.INI"},
        {"relative/cfg", "z417-loader", "/home/user/.config/z417-loader.INI"},
        {"", "z417-loader", "/home/user/.config/z417-loader.INI"},
        {nullptr, "z417-loader", "/home/user/.config/z417-loader.INI"},
    };
    EnvironmentGuard configGuard("XDG_CONFIG_HOME");
    EnvironmentGuard homeGuard("HOME");
    ::setenv("HOME", "/home/user", 1);
    for (const Case& c : cases) {
        if (c.configHome != nullptr) {
            ::setenv("XDG_CONFIG_HOME", c.configHome, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(CProfile::DefaultPath(c.appName), c.expected)
            << "XDG_CONFIG_HOME=" << (c.configHome ? c.configHome : "(unset)");
    }
}

TEST_F(ProfileTest, MissingFileGivesDefaultsAndIsNotCreated) {
    const CProfile profile(PathOf("config/z417-loader.INI"));
    EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 9600);
    EXPECT_EQ(profile.GetProfileString("Port", "Port", "COM1"), "COM1");
    EXPECT_EQ(profile.GetProfileInt("Port", "Destination", 2), 2);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ProfileTest, HandWrittenValuesPassThrough) {
    Put("z.INI", "[Port]\nBaudrate=38400\nPort=com3\nDestination=7\n");
    const CProfile profile(PathOf("z.INI"));
    EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 38400);
    EXPECT_EQ(profile.GetProfileString("Port", "Port", "COM1"), "com3");
    EXPECT_EQ(profile.GetProfileInt("Port", "Destination", 2), 7);
}

TEST_F(ProfileTest, FindsSectionsAndKeys) {
    struct Case {
        const char* what;
        std::string file;
        const char* section;
        const char* key;
        const char* expected;  // nullptr: the default
    };
    const Case cases[] = {
        {"case and blanks", "  [ pOrT ]  \n  bAuDrAtE   =   38400  \n", "Port", "Baudrate",
         "38400"},
        {"CR LF line ends", "[Port]\r\nBaudrate=1\r\nPort=COM2\r\n", "Port", "Port", "COM2"},
        {"last line without line end", "[Port]\nPort=COM2", "Port", "Port", "COM2"},
        {"missing section", "[Other]\nPort=COM2\n", "Port", "Port", nullptr},
        {"key of another section", "[Other]\nPort=COM2\n[Port]\nBaudrate=1\n", "Port", "Port",
         nullptr},
        {"key before any section", "Port=COM2\n[Port]\n", "Port", "Port", nullptr},
        {"comments", "[Port]\n;Port=COM2\n   ; Port=COM3\n", "Port", "Port", nullptr},
        {"first key wins", "[Port]\nPort=COM2\nPORT=COM3\n", "Port", "Port", "COM2"},
        {"repeated section read as one", "[Port]\nBaudrate=1\n[Other]\nPort=X\n[PORT]\nPort=COM4\n",
         "Port", "Port", "COM4"},
        {"first of repeated sections wins", "[Port]\nPort=A\n[Port]\nPort=B\n", "Port", "Port",
         "A"},
        {"empty value is a value", "[Port]\nPort=\n", "Port", "Port", ""},
        {"stray lines ignored", "[Port]\nPort\n[Other\n=COM9\nPort = COM5\n", "Port", "Port",
         "COM5"},
        {"text after the bracket", "[Port] old settings\nPort=COM2\n", "Port", "Port", "COM2"},
        {"inner blanks and = kept", "[Port]\nPort=\t a = b \t\n", "Port", "Port", "a = b"},
        {"NUL ends a value", std::string("[Port]\nPort=CO\0M9\n", 18), "Port", "Port", "CO"},
    };
    for (const Case& c : cases) {
        Put("z.INI", c.file);
        const CProfile profile(PathOf("z.INI"));
        EXPECT_EQ(profile.GetProfileString(c.section, c.key, "<default>"),
                  c.expected != nullptr ? c.expected : "<default>")
            << c.what;
    }
}

TEST_F(ProfileTest, ReadsTheLeadingDecimalNumber) {
    constexpr int kDefault = 77;
    struct Case {
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"19200", 19200},
        {"19200abc", 19200},
        {" 42 ", 42},
        {"007", 7},
        {"-5", -5},
        {"+12", 12},
        {"12 34", 12},
        {"0x10", 0},
        {"abc", kDefault},
        {"", kDefault},
        {"-", kDefault},
        {"- 5", kDefault},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        Put("z.INI", std::string("[Port]\nBaudrate=") + c.value + "\n");
        EXPECT_EQ(CProfile(PathOf("z.INI")).GetProfileInt("Port", "Baudrate", kDefault), c.expected)
            << "\"" << c.value << "\"";
    }
    Put("z.INI", "[Port]\n");
    EXPECT_EQ(CProfile(PathOf("z.INI")).GetProfileInt("Port", "Baudrate", kDefault), kDefault);
}

TEST_F(ProfileTest, TextValuesKeepAtMost4095Characters) {
    for (const std::size_t length : {std::size_t{4095}, std::size_t{4096}, std::size_t{1} << 20}) {
        Put("z.INI", "[Port]\nPort=" + std::string(length, 'x') + "\nBaudrate=19200\n");
        const CProfile profile(PathOf("z.INI"));
        EXPECT_EQ(profile.GetProfileString("Port", "Port", "COM1"), std::string(4095, 'x'))
            << length;
        EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 19200) << length;
    }
}

TEST_F(ProfileTest, FirstSetupWithDefaultsWritesExactlyFourLines) {
    const std::string path = PathOf("config/z417-loader.INI");
    CProfile profile(path);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(profile.WriteProfileInt("Port", "Baudrate", 9600));
        EXPECT_TRUE(profile.WriteProfileString("Port", "Port", "COM1"));
        EXPECT_TRUE(profile.WriteProfileInt("Port", "Destination", 2));
        EXPECT_EQ(Contents("config/z417-loader.INI"), kFourLines) << "round " << round;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"config", "config/z417-loader.INI"}));
    struct stat info {};
    ASSERT_EQ(::stat(PathOf("config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ProfileTest, IntegersAreWrittenAsPlainDecimal) {
    const std::pair<int, const char*> cases[] = {
        {19200, "19200"}, {0, "0"}, {-5, "-5"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (const auto& [value, text] : cases) {
        Put("z.INI", "");
        ASSERT_TRUE(CProfile(PathOf("z.INI")).WriteProfileInt("Port", "Baudrate", value));
        EXPECT_EQ(Contents("z.INI"), std::string("[Port]\nBaudrate=") + text + "\n");
    }
}

TEST_F(ProfileTest, WriteReplacesInPlaceOrAppendsAndKeepsEverythingElse) {
    struct Case {
        const char* what;
        std::string before;
        const char* key;
        const char* value;
        std::string after;
    };
    const Case cases[] = {
        {"replaced in place, spelling, blanks and CR LF kept",
         "; link\r\n[port]\r\n  baudRATE = 9600 ; old\r\nPort=COM1\r\n", "Baudrate", "19200",
         "; link\r\n[port]\r\n  baudRATE = 19200\r\nPort=COM1\r\n"},
        {"appended after the section's last key, next section intact",
         "[Port]\nBaudrate=9600\n\n; the others\n[Other]\nPort=X\n", "Port", "COM2",
         "[Port]\nBaudrate=9600\nPort=COM2\n\n; the others\n[Other]\nPort=X\n"},
        {"section without keys", "[Port]\n\n[Other]\nx=1\n", "Port", "COM2",
         "[Port]\nPort=COM2\n\n[Other]\nx=1\n"},
        {"section added at the end, open last line ended", "; top\n[Other]\nx=1", "Port", "COM2",
         "; top\n[Other]\nx=1\n[Port]\nPort=COM2\n"},
        {"new lines take the file's CR LF", "[Other]\r\nx=1\r\n", "Port", "COM2",
         "[Other]\r\nx=1\r\n[Port]\r\nPort=COM2\r\n"},
        {"empty file", "", "Port", "COM2", "[Port]\nPort=COM2\n"},
        {"key outside any section is not the section's", "Port=COM1\n", "Port", "COM2",
         "Port=COM1\n[Port]\nPort=COM2\n"},
        {"key of a repeated section replaced there",
         "[Port]\nBaudrate=1\n[Other]\n[Port]\nPort=COM1\n", "Port", "COM2",
         "[Port]\nBaudrate=1\n[Other]\n[Port]\nPort=COM2\n"},
        {"new key goes to the first of repeated sections",
         "[Port]\nBaudrate=1\n[Other]\nx=1\n[Port]\nDestination=2\n", "Port", "COM2",
         "[Port]\nBaudrate=1\nPort=COM2\n[Other]\nx=1\n[Port]\nDestination=2\n"},
        {"garbage and NUL bytes kept",
         std::string("\x01\x02 junk\n[Port]\nBaudrate=1\n\xff\0\xfe\n", 28), "Port", "COM2",
         std::string("\x01\x02 junk\n[Port]\nBaudrate=1\nPort=COM2\n\xff\0\xfe\n", 38)},
        {"empty value replaced", "[Port]\nPort=\n", "Port", "COM2", "[Port]\nPort=COM2\n"},
    };
    for (const Case& c : cases) {
        Put("z.INI", c.before);
        CProfile profile(PathOf("z.INI"));
        EXPECT_TRUE(profile.WriteProfileString("Port", c.key, c.value)) << c.what;
        EXPECT_EQ(Contents("z.INI"), c.after) << c.what;
        EXPECT_EQ(profile.GetProfileString("Port", c.key, "<default>"), c.value) << c.what;
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"z.INI"});
}

TEST_F(ProfileTest, RefusesWritesThatWouldAddLines) {
    struct Case {
        std::string section;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"Port", "Port", "COM1\nBaudrate=1"},
        {"Port", "Port", "COM1\r\n[Evil]"},
        {"Port", "Port", "COM1\r"},
        {"Port", "Port", std::string("CO\0M1", 5)},
        {"Port", "Port\n[Evil]", "x"},
        {"Port", "Bau=drate", "1"},
        {"Port", "", "1"},
        {"Port", " Port", "1"},
        {"Port", ";Port", "1"},
        {"Port", "[Port]", "1"},
        {"Po]rt", "Port", "1"},
        {"Port\n", "Port", "1"},
        {"", "Port", "1"},
    };
    const std::string before = "[Port]\nPort=COM1\n";
    Put("z.INI", before);
    for (const Case& c : cases) {
        CProfile profile(PathOf("z.INI"));
        EXPECT_FALSE(profile.WriteProfileString(c.section, c.key, c.value))
            << c.section << "/" << c.key << "=" << c.value;
    }
    EXPECT_EQ(Contents("z.INI"), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"z.INI"});
}

TEST_F(ProfileTest, UnwritableDirectoryLeavesTheOldProfile) {
    fs::create_directory(m_dir / "config");
    Put("config/z.INI", "[Port]\nBaudrate=9600\n");
    fs::permissions(m_dir / "config", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    const std::string path = PathOf("config/z.INI");
    const std::optional<bool> written = RunUnprivileged(
        [&path] { return CProfile(path).WriteProfileInt("Port", "Baudrate", 19200); });
    if (!written) {
        GTEST_SKIP() << "cannot run the write without privileges here";
    }
    EXPECT_FALSE(*written);
    EXPECT_EQ(Contents("config/z.INI"), "[Port]\nBaudrate=9600\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"config", "config/z.INI"}));
}

TEST_F(ProfileTest, UnreadableProfileIsNotReplaced) {
    Put("z.INI", "[Port]\nBaudrate=9600\n");
    fs::permissions(m_dir / "z.INI", fs::perms::owner_write);
    fs::permissions(m_dir, fs::perms::all);  // the writer could create and rename files here
    const std::string path = PathOf("z.INI");
    const std::optional<bool> written = RunUnprivileged(
        [&path] { return CProfile(path).WriteProfileString("Port", "Port", "COM2"); });
    if (!written) {
        GTEST_SKIP() << "cannot run the write without privileges here";
    }
    EXPECT_FALSE(*written);
    EXPECT_EQ(Contents("z.INI"), "[Port]\nBaudrate=9600\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"z.INI"});
}

TEST_F(ProfileTest, FailedWriteOfTheNewFileLeavesTheOldProfile) {
    // A file-size limit makes the temporary file's write fail part-way, as a full disk does.
    const std::string before = "[Port]\nBaudrate=9600\n";
    Put("z.INI", before);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written =
        CProfile(PathOf("z.INI")).WriteProfileString("Port", "Port", std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Contents("z.INI"), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"z.INI"});
}

TEST_F(ProfileTest, PathsThatAreNoProfileGiveDefaultsAndAreLeftAlone) {
    fs::create_directory(m_dir / "dir.INI");
    Put("file", "not a directory");
    ASSERT_EQ(::mkfifo(PathOf("fifo.INI").c_str(), 0600), 0);
    for (const char* name : {"dir.INI", "file/z.INI", "fifo.INI"}) {
        CProfile profile(PathOf(name));
        EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 9600) << name;
        EXPECT_FALSE(profile.WriteProfileInt("Port", "Baudrate", 19200)) << name;
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "dir.INI"));
    EXPECT_TRUE(fs::is_fifo(m_dir / "fifo.INI"));
    EXPECT_EQ(Contents("file"), "not a directory");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dir.INI", "fifo.INI", "file"}));
}

TEST_F(ProfileTest, WriteKeepsPermissionBitsAndSymbolicLinks) {
    Put("real.INI", "[Port]\nPort=COM1\n");
    fs::permissions(m_dir / "real.INI",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.INI", m_dir / "link.INI");
    ASSERT_TRUE(CProfile(PathOf("link.INI")).WriteProfileString("Port", "Port", "COM2"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.INI"));
    EXPECT_EQ(Contents("real.INI"), "[Port]\nPort=COM2\n");
    EXPECT_EQ(fs::status(m_dir / "real.INI").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const mode_t oldMask = ::umask(022);
    const bool created = CProfile(PathOf("new.INI")).WriteProfileString("Port", "Port", "COM2");
    ::umask(oldMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(fs::status(m_dir / "new.INI").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"link.INI", "new.INI", "real.INI"}));
}

TEST_F(ProfileTest, GarbageProfilesReadAndWriteSafely) {
    std::string garbage(1 << 16, '\0');
    std::uint32_t state = 12345;
    for (char& c : garbage) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string tail = "\n[Port]\nBaudrate=1234\n";
    Put("z.INI", garbage + tail);
    CProfile profile(PathOf("z.INI"));
    EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 1234);
    EXPECT_EQ(profile.GetProfileString("Port", "Port", "COM1"), "COM1");
    ASSERT_TRUE(profile.WriteProfileString("Port", "Port", "COM2"));
    EXPECT_EQ(Contents("z.INI"), garbage + tail + "Port=COM2\n");

    // One line of 2 MiB without any line end.
    Put("z.INI", std::string(std::size_t{2} << 20, '['));
    EXPECT_EQ(profile.GetProfileString("Port", "Port", "COM1"), "COM1");

    // A file far larger than any profile is read, but not rewritten.
    const std::string huge = "[Port]\nBaudrate=1\n;" + std::string(std::size_t{17} << 20, 'x');
    Put("z.INI", huge);
    EXPECT_EQ(profile.GetProfileInt("Port", "Baudrate", 9600), 1);
    EXPECT_FALSE(profile.WriteProfileInt("Port", "Baudrate", 2));
    EXPECT_EQ(Contents("z.INI"), huge);
    EXPECT_EQ(Entries(), std::vector<std::string>{"z.INI"});
}

}  // namespace
