// z417-load given what users hand it by mistake: files that are no HEX file, port paths that are
// no serial device or not theirs to open, and broken profiles. Each run must end by itself within
// its time limit with the fixed message and a line with the reason, and leave every file as it
// was.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "bad_input_support.h"
#include "cli/cli_port_problem_text.h"
#include "loader_process.h"
#include "serial/port_diagnosis.h"
#include "settings/profile.h"

namespace badinput {
namespace {

const std::string kOneByte = ":0100000012ED\n:00000001FF\n";
const std::string kNoSuchPort = "/dev/z417-no-such-port";
const std::string kOpenFailed =
    "Error: Cannot open Communication Port.\nPort probably occupied. Watch out for other "
    "applications.\n";
const std::string kNotConfigured =
    "Error: GetCommState Error\nError: Cannot Configure Communication Port\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The run ended by itself, within its limit, with the status expected.
void ExpectOrderlyEnd(const Outcome& r, int status) {
    EXPECT_FALSE(r.timedOut) << "still running after " << r.seconds << " s";
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, status) << r.err;
}

// Standard output holds nothing but the reader's complaint about each line, numbered from 1.
void ExpectOnlyErrorLines(const std::string& out, const std::string& path, int atLeast) {
    int line = 0;
    std::size_t pos = 0;
    while (pos < out.size()) {
        const std::string expected =
            "   Error: '" + path + "', line: " + std::to_string(++line) + "\n";
        ASSERT_EQ(out.compare(pos, expected.size(), expected), 0)
            << "at line " << line << ": " << out.substr(pos, 80);
        pos += expected.size();
    }
    EXPECT_GE(line, atLeast);
}

std::string Substitute(std::string text, const std::string& path) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, path);
        at += path.size();
    }
    return text;
}

std::string UserName(uid_t uid) {
    const struct passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

struct HexFileCase {
    const char* name;
    std::function<bool(const std::string& path)> make;
    bool unprivileged;
    int dryRunStatus;
    std::string reason;  // the line after the open-failure text, "@" for the path; empty: it opens
    std::function<void(const std::string& path, const Outcome&)> check;  // the dry run's output
};

std::vector<HexFileCase> HexFileCases() {
    return {
        {"binary file given as HEX",
         [](const std::string& p) { return WriteFile(p, BinaryBytes(5000)); }, false, 0, "",
         [](const std::string& p, const Outcome& r) {
             ExpectOnlyErrorLines(r.out, p, 5000 / 999);
             EXPECT_TRUE(Contains(r.err, "Runs of the scan, 64 bytes each: 0\n")) << r.err;
             EXPECT_TRUE(Contains(r.err, "z417-load: warning: the file puts no data at 0000-1FFF"))
                 << r.err;
             EXPECT_FALSE(Contains(r.err, "never sends")) << "nothing anywhere in the image";
         }},
        {"NUL bytes between the records",
         [](const std::string& p) { return WriteFile(p, BytesWithNuls()); }, false, 0, "",
         [](const std::string& p, const Outcome& r) {
             std::string expected;
             for (int line = 2; line <= 5; ++line) {
                 expected += "   Error: '" + p + "', line: " + std::to_string(line) + "\n";
             }
             EXPECT_EQ(r.out, expected + "   Loaded 1 bytes between: 0000 to 0000\n");
             EXPECT_TRUE(Contains(r.err, "Runs of the scan, 64 bytes each: 1\n  0000-003F\n"))
                 << r.err;
             EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
         }},
        {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }, false, 1,
         "'@' is a directory, not a HEX file.", nullptr},
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, false, 1,
         "'@' is a FIFO; only regular files are read.", nullptr},
        {"file without read permission",
         [](const std::string& p) { return WriteFile(p, kOneByte) && ::chmod(p.c_str(), 0) == 0; },
         true, 1,
         "permission denied: '@' is not readable for this user; its owner '" +
             UserName(::geteuid()) + "' can allow reading (chmod a+r '@').",
         nullptr},
        {"file in a directory closed to the user",
         [](const std::string& p) {
             const std::string directory = std::filesystem::path(p).parent_path().string();
             return WriteFile(p, kOneByte) && ::chmod(directory.c_str(), 0700) == 0;
         },
         true, 1,
         "permission denied: '@' is not readable for this user; a directory on its path is closed "
         "to this user.",
         nullptr},
    };
}

// The dry run reads the file and stops; a download reads it before it opens the port, so a
// file that cannot be read never wakes the target.
TEST(BadHexFile, GivesTheFixedTextAndTheReasonAndLeavesTheFileAlone) {
    for (const HexFileCase& c : HexFileCases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.File("program.hex");
        ASSERT_TRUE(c.make(path));
        const FileState before = StateOf(path);
        const RunOptions options{dir.Path(), c.unprivileged};

        // Damaged files are sent only with --force; what matters here is how far the loader gets.
        const Outcome dry = RunLoad({"-n", "--force", path}, options);
        if (dry.cannotDrop) {
            std::printf("[  SKIPPED ] %s: cannot run z417-load without privileges\n", c.name);
            continue;
        }
        ExpectOrderlyEnd(dry, c.dryRunStatus);
        const Outcome download = RunLoad({"--force", "-p", kNoSuchPort, path}, options);
        ExpectOrderlyEnd(download, 1);

        if (c.reason.empty()) {
            c.check(path, dry);
            // The file passes the silent first reading and the download goes on to the port;
            // the reader speaks again only once the target has answered.
            EXPECT_EQ(download.out, "");
            EXPECT_TRUE(Contains(download.err,
                                 kOpenFailed + "z417-load: there is no device " + kNoSuchPort))
                << download.err;
        } else {
            for (const Outcome* r : {&dry, &download}) {
                EXPECT_EQ(r->out, "");
                EXPECT_TRUE(Contains(
                    r->err, "z417-load: Can't open file '" + path +
                                "' for reading.\nz417-load: " + Substitute(c.reason, path) + "\n"))
                    << r->err;
                EXPECT_FALSE(Contains(r->err, "Communication Port")) << r->err;
            }
        }
        EXPECT_EQ(StateOf(path), before);
    }
}

// A gigabyte of NUL bytes is a million lines of 999 characters, each reported on standard output.
TEST(BadHexFile, GigabyteFileIsReadToItsEndAndLeftAlone) {
    ScratchDir dir;
    const std::string path = dir.File("huge.hex");
    ASSERT_TRUE(MakeSparseFile(path, off_t{1} << 30));
    const FileState before = StateOf(path);
    RunOptions options{dir.Path()};
    options.discardOutput = true;
    options.limit = std::chrono::seconds(60);
    const Outcome r = RunLoad({"-n", "--force", path}, options);
    ExpectOrderlyEnd(r, 0);
    EXPECT_TRUE(Contains(r.err, "z417-load: warning: the file puts no data at 0000-1FFF")) << r.err;
    EXPECT_FALSE(Contains(r.err, "never sends")) << r.err;
    EXPECT_EQ(StateOf(path), before);
}

// A pseudo-terminal whose slave side stands in for a serial device with the owner, group and
// permissions a test gives it.
class Device {
public:
    Device() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_path = ::ptsname(m_master);
        }
    }
    ~Device() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    const std::string& Path() const { return m_path; }

private:
    int m_master;
    std::string m_path;
};

struct PortCase {
    const char* name;
    // Makes the port path in dir; empty when it cannot be made here.
    std::function<std::string(const ScratchDir& dir, std::optional<Device>& device)> make;
    bool unprivileged;
    std::string message;
    std::string reason;  // the reason line; "@" stands for the port path
};

std::string GroupOnlyDevice(std::optional<Device>& device, const char* group, mode_t mode) {
    const struct group* entry = ::getgrnam(group);
    device.emplace();
    if (entry == nullptr || device->Path().empty() || ::geteuid() != 0 ||
        ::chown(device->Path().c_str(), 0, entry->gr_gid) != 0 ||
        ::chmod(device->Path().c_str(), mode) != 0) {
        return {};
    }
    return device->Path();
}

TEST(BadPort, NoSerialDeviceOrNoPermissionGivesTheFixedTextAndWhatToDo) {
    const std::string listHint =
        " 'z417-load --list-ports' lists the serial ports of this machine.";
    const PortCase cases[] = {
        {"/dev/null", [](const ScratchDir&, std::optional<Device>&) { return "/dev/null"; }, false,
         kNotConfigured, "@ is not a serial device." + listHint},
        {"regular file of the user's",
         [](const ScratchDir& dir, std::optional<Device>&) {
             const std::string path = dir.File("notes.txt");
             return WriteFile(path, "my notes\n") ? path : "";
         },
         false, kNotConfigured, "@ is not a serial device." + listHint},
        {"FIFO",
         [](const ScratchDir& dir, std::optional<Device>&) {
             const std::string path = dir.File("pipe");
             return ::mkfifo(path.c_str(), 0666) == 0 ? path : "";
         },
         false, kNotConfigured, "@ is not a serial device." + listHint},
        {"directory", [](const ScratchDir& dir, std::optional<Device>&) { return dir.Path(); },
         false, kOpenFailed, "@ is not a serial device." + listHint},
        {"device of a group the user is not in",
         [](const ScratchDir&, std::optional<Device>& device) {
             return GroupOnlyDevice(device, "dialout", 0660);
         },
         true, kOpenFailed,
         "permission denied on @, which belongs to group 'dialout'; add your user to it (sudo "
         "usermod -aG dialout $USER) and log out and in again."},
        {"device that only its owner may open",
         [](const ScratchDir&, std::optional<Device>& device) {
             return GroupOnlyDevice(device, "dialout", 0600);
         },
         true, kOpenFailed,
         "permission denied on @, which belongs to group 'dialout', but only its owner 'root' "
         "may open it (mode 0600); ask the administrator for access to it."},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(WriteFile(dir.File("program.hex"), kOneByte));
        std::optional<Device> device;
        const std::string port = c.make(dir, device);
        if (port.empty()) {
            std::printf("[  SKIPPED ] %s: cannot make it here\n", c.name);
            continue;
        }
        const FileState before = StateOf(port);
        const Outcome r =
            RunLoad({"-p", port, dir.File("program.hex")}, {dir.Path(), c.unprivileged});
        if (r.cannotDrop) {
            std::printf("[  SKIPPED ] %s: cannot run z417-load without privileges\n", c.name);
            continue;
        }
        ExpectOrderlyEnd(r, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, c.message + "z417-load: " + Substitute(c.reason, port) + "\n"))
            << r.err;
        if (port != "/dev/null") {
            EXPECT_EQ(StateOf(port), before);
        }
    }
}

// A program that holds the port for its exclusive use without a lock (as terminal programs
// do) is found through /proc and named.
TEST(BadPort, BusyPortNamesTheProgramThatHoldsIt) {
    ScratchDir dir;
    ASSERT_TRUE(WriteFile(dir.File("program.hex"), kOneByte));
    Device device;
    ASSERT_FALSE(device.Path().empty());
    ASSERT_EQ(::chmod(device.Path().c_str(), 0666), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Both sides unprivileged: exclusive use binds everyone but root.
        const int fd = DropToNobody() ? ::open(device.Path().c_str(), O_RDWR | O_NOCTTY) : -1;
        if (fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        }
        ::_exit(1);
    }
    ASSERT_GT(holder, 0);
    const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
    std::string name;
    for (int i = 0; i < 500 && name != "sleep"; ++i) {
        ::usleep(10'000);
        std::ifstream in(comm);
        std::getline(in, name);
    }
    const Outcome r = RunLoad({"-p", device.Path(), dir.File("program.hex")}, {dir.Path(), true});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    if (name != "sleep" || r.cannotDrop) {
        GTEST_SKIP() << "cannot hold the port as an unprivileged user here";
    }
    ExpectOrderlyEnd(r, 1);
    EXPECT_TRUE(Contains(r.err, kOpenFailed + "z417-load: " + device.Path() +
                                    " is in use by process " + std::to_string(holder) +
                                    " (sleep); end it or close the port there, then try again.\n"))
        << r.err;
}

struct ProfileCase {
    const char* name;
    std::string text;
    std::string settings;  // the verbose line that names the settings in use
    bool download;         // whether a download with these settings is tried (never on COM1)
};

// The command line never writes the profile; a broken one gives the values that can be read
// from it and stays as it is.
TEST(BadProfile, IsReadAsFarAsItGoesAndLeftAlone) {
    const std::string port = "Port=" + kNoSuchPort + "\n";
    const ProfileCase cases[] = {
        {"binary garbage", BinaryBytes(1 << 16), "port COM1, 9600 baud, destination SRAM", false},
        {"binary garbage before the section",
         BinaryBytes(1 << 16) + "\n[Port]\nBaudrate=19200\n" + port + "Destination=1\n",
         "port " + kNoSuchPort + ", 19200 baud, destination EEPROM", true},
        {"a line of 1 MiB", ";" + std::string(1 << 20, 'y') + "\n[Port]\nBaudrate=4800\n" + port,
         "port " + kNoSuchPort + ", 4800 baud, destination SRAM", true},
        {"a value of 1 MiB", "[Port]\nPort=" + std::string(1 << 20, 'x') + "\nBaudrate=1200\n",
         "port " + std::string(4095, 'x') + ", 1200 baud, destination SRAM", true},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string profile = dir.File("z417-loader.INI");
        ASSERT_TRUE(WriteFile(profile, c.text));
        ASSERT_TRUE(WriteFile(dir.File("program.hex"), kOneByte));
        const FileState before = StateOf(profile);

        const Outcome dry = RunLoad({"-n", "-v", dir.File("program.hex")}, {dir.Path()});
        ExpectOrderlyEnd(dry, 0);
        EXPECT_TRUE(Contains(dry.err, "Settings: " + c.settings + " (defaults from " + profile))
            << dry.err.substr(0, 200);

        if (c.download) {
            const Outcome download = RunLoad({dir.File("program.hex")}, {dir.Path()});
            ExpectOrderlyEnd(download, 1);
            // The fixed text, then one line with the reason.
            EXPECT_EQ(download.err.rfind(kOpenFailed + "z417-load: ", 0), 0)
                << download.err.substr(0, 200);
            EXPECT_EQ(std::count(download.err.begin(), download.err.end(), '\n'), 3);
        }
        EXPECT_EQ(StateOf(profile), before);
    }
}

// A profile that its user made read-only stays as it is when written, even where its
// directory would let a new file take its place.
TEST(BadProfile, ReadOnlyProfileIsNotReplaced) {
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string profile = dir.File("z417-loader.INI");
    ASSERT_TRUE(WriteFile(profile, "[Port]\nBaudrate=9600\n"));
    ASSERT_EQ(::chown(profile.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(profile.c_str(), 0444), 0);
    const FileState before = StateOf(profile);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!DropToNobody()) {
            ::_exit(kCannotDropStatus);
        }
        ::_exit(CProfile(profile).WriteProfileInt("Port", "Baudrate", 19200) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDropStatus) {
        GTEST_SKIP() << "cannot write without privileges here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
    EXPECT_EQ(StateOf(profile), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Whoever is refused a device learns what would let them in; where the group is no way in, it
// does not send them to the group.
TEST(BadPort, PermissionAdviceFollowsTheDevicesGroupAndMode) {
    ScratchDir dir;
    const std::string device = dir.File("ttyFAKE0");
    ASSERT_TRUE(WriteFile(device, ""));
    const struct group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const std::string prefix =
        "permission denied on " + device + ", which belongs to group '" + own->gr_name + "'";
    struct Case {
        mode_t mode;
        std::string advice;
    };
    const Case cases[] = {
        {0660, prefix + ", and this process is in that group already: something else refuses it"},
        {0640, prefix + ", but only its owner '" + UserName(::geteuid()) +
                   "' may open it (mode 0640); ask the administrator for access to it."},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        const std::string reason =
            CCliPortProblemText().Reason(CPortDiagnosis::OpenProblem("ttyFAKE0", device, EACCES));
        EXPECT_EQ(reason.rfind(c.advice, 0), 0u) << reason;
    }
}

}  // namespace
}  // namespace badinput
