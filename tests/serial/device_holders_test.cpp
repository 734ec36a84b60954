#include "serial/device_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "serial/child_process.h"
#include "serial/pseudo_terminal.h"

namespace {

// Opens a pseudo-terminal of the child's own and reports its device path.
std::string OpenOwnPseudoTerminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0 || open(name, O_RDWR | O_NOCTTY) < 0) {
        return {};
    }
    return name;
}

TEST(DeviceHoldersTest, OtherProcessHoldingTheDeviceIsFoundButNotTheFarEnd) {
    PseudoTerminal pty;  // this process holds both ends: never a holder of its own
    ASSERT_TRUE(pty.Ready());
    const std::string path = pty.Path();
    const struct {
        const char* name;
        std::function<std::string()> setup;
        bool checkChildsOwn;  // look at the child's own pseudo-terminal instead of ours
        bool found;
    } cases[] = {
        {"holds nothing", [] { return std::string("ready"); }, false, false},
        {"holds the device end",
         [&path] { return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? path : std::string(); },
         false, true},
        {"holds both ends of its own line", [] { return OpenOwnPseudoTerminal(); }, true, false},
        {"holds another line's master and our device end",
         [&path] {
             const std::string own = OpenOwnPseudoTerminal();
             return !own.empty() && open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? own
                                                                               : std::string();
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child(c.setup);
        ASSERT_FALSE(child.Line().empty());
        const auto holders = CDeviceHolders::Find(c.checkChildsOwn ? child.Line() : path);
        if (c.found) {
            ASSERT_EQ(holders.size(), 1u);
            EXPECT_EQ(holders[0].pid, child.Pid());
            EXPECT_FALSE(holders[0].name.empty());
        } else {
            EXPECT_TRUE(holders.empty()) << holders.front().pid;
        }
    }
}

// The look shares the processes out over threads: every holder is still found, in /proc order,
// and a look for the first stops with one of them.
TEST(DeviceHoldersTest, EveryHolderOrTheFirstOneFound) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Ready());
    const std::string path = pty.Path();
    auto hold = [&path] {
        return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? std::string("held") : std::string();
    };
    ChildProcess first(hold);
    ChildProcess second(hold);
    ASSERT_EQ(first.Line(), "held");
    ASSERT_EQ(second.Line(), "held");

    const auto all = CDeviceHolders::Find(path);
    ASSERT_EQ(all.size(), 2u);
    std::vector<pid_t> pids{all[0].pid, all[1].pid};
    std::vector<pid_t> expected{first.Pid(), second.Pid()};
    std::sort(expected.begin(), expected.end());  // /proc lists processes by number
    EXPECT_EQ(pids, expected);

    const auto one = CDeviceHolders::Find(path, CDeviceHolders::Extent::kFirst);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].pid == first.Pid() || one[0].pid == second.Pid()) << one[0].pid;
    EXPECT_FALSE(one[0].name.empty());
}

// One look for several devices finds each device's holders as a look for it alone does: the
// far end of a line is left out per device, and a missing device has none.
TEST(DeviceHoldersTest, OneLookForSeveralDevicesAnswersEachAsItsOwnLookDoes) {
    PseudoTerminal held;
    PseudoTerminal free;
    ASSERT_TRUE(held.Ready() && free.Ready());
    const std::string path = held.Path();
    ChildProcess holder([&path] {
        return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? std::string("held") : std::string();
    });
    ASSERT_EQ(holder.Line(), "held");
    ChildProcess own([] { return OpenOwnPseudoTerminal(); });
    ASSERT_FALSE(own.Line().empty());

    const std::vector<std::string> devices = {free.Path(), "/dev/z417-no-such-port", path,
                                              own.Line()};
    for (const auto extent : {CDeviceHolders::Extent::kAll, CDeviceHolders::Extent::kFirst}) {
        const auto each = CDeviceHolders::FindEach(devices, extent);
        ASSERT_EQ(each.size(), devices.size());
        EXPECT_TRUE(each[0].empty());
        EXPECT_TRUE(each[1].empty());
        ASSERT_EQ(each[2].size(), 1u);
        EXPECT_EQ(each[2][0].pid, holder.Pid());
        EXPECT_FALSE(each[2][0].name.empty());
        EXPECT_TRUE(each[3].empty()) << "the child holds both ends of its own line";
    }
}

TEST(DeviceHoldersTest, MissingDeviceHasNoHolders) {
    EXPECT_TRUE(CDeviceHolders::Find("/dev/z417-no-such-port").empty());
}

TEST(DeviceHoldersTest, TerminalsAreToldFromOtherDevices) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Ready());
    struct stat info {};
    ASSERT_EQ(stat(pty.Path().c_str(), &info), 0);
    EXPECT_TRUE(CDeviceHolders::IsTerminalDevice(info.st_rdev));
    EXPECT_EQ(CDeviceHolders::PseudoTerminalIndex(info.st_rdev),
              std::stoi(pty.Path().substr(pty.Path().rfind('/') + 1)));
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_FALSE(CDeviceHolders::IsTerminalDevice(info.st_rdev));
    EXPECT_EQ(CDeviceHolders::PseudoTerminalIndex(info.st_rdev), -1);
}

}  // namespace
