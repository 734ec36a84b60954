// The built z417-loader where there is no display at all: --help and --version answer on
// standard output and end with status 0 before the toolkit looks for one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

childprocess::Result RunWithoutDisplay(std::vector<std::string> args,
                                       std::function<void()> streams = {}) {
    args.insert(args.begin(), Z417_LOADER_PATH);
    childprocess::Options options;
    options.childSetup = [streams = std::move(streams)] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        if (streams) {
            streams();
        }
    };
    return childprocess::Run(args, options, std::chrono::seconds(20));
}

TEST(NoDisplay, HelpAndVersionAnswerOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string startsWith;
    };
    const std::string usage = "usage: z417-loader [--from-desktop] [FOLDER | FILE]\n";
    const Case cases[] = {
        {{"--help"}, usage},
        {{"-h"}, usage},
        // Whatever else is on the line, help is what was asked for.
        {{"--from-desktop", "no-such-folder", "--help"}, usage},
        {{"--version"}, std::string("z417-loader ") + Z417_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const childprocess::Result r = RunWithoutDisplay(c.args);
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.startsWith)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const childprocess::Result help = RunWithoutDisplay({"--help"});
    for (const char* option : {"--from-desktop", "--version", "-platform"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
    EXPECT_EQ(RunWithoutDisplay({"--version"}).out,
              std::string("z417-loader ") + Z417_VERSION + "\n");
}

// An answer that could not be written is a failure, not status 0.
TEST(NoDisplay, VersionIntoAFullDiskFails) {
    const childprocess::Result r = RunWithoutDisplay({"--version"}, [] {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error writing to standard output"), std::string::npos) << r.err;
}

// After "--" the words are names: "--help" is a folder or file to list, and there is none.
TEST(NoDisplay, HelpAfterTheEndOfOptionsIsAName) {
    const childprocess::Result r = RunWithoutDisplay({"--", "--help"}, [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        [[maybe_unused]] const int ignored = ::chdir("/");
    });
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("'--help': no such file or folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("usage:"), std::string::npos) << r.out;
}

}  // namespace
