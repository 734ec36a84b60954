// What one run of z417-load reads: the program file and the profile are each opened once,
// whatever the format and however many settings the profile answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "cli_process.h"
#include "simulated_board.h"

namespace {

constexpr const char* kStrace = "/usr/bin/strace";

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// How many of the traced calls opened path.
int OpensOf(const std::string& trace, const std::string& path) {
    std::istringstream lines(trace);
    int opens = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("open") != std::string::npos &&
            line.find("\"" + path + "\"") != std::string::npos) {
            ++opens;
        }
    }
    return opens;
}

TEST(FileReadsTest, TheProgramFileAndTheProfileAreEachOpenedOnce) {
    if (::access(kStrace, X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir config;
    const std::string profile = config.Path() + "/z417-loader.INI";
    // Every key the command line asks about is there, the reset's included.
    Write(profile,
          "[Port]\nPort=/dev/z417-no-such-port\nBaudrate=57600\nDestination=2\n"
          "[Reset]\nLine=none\nWidth=100\nPolarity=assert\nCommand=\nTimeout=10\n");
    const std::string srec = config.Path() + "/prog.s19";
    Write(srec, "S104000012E9\nS9030000FC\n");
    const std::string binary = config.Path() + "/prog.bin";
    Write(binary, std::string("\x12\x34\x56", 3));
    SimulatedBoard board({});
    ASSERT_FALSE(board.Device().empty());

    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args;
    } cases[] = {
        {"Intel HEX, dry run", DataFile("one_byte.hex"), {"-n", "-v"}},
        {"S-records, dry run", srec, {"-n", "-v"}},
        {"binary found from its content", binary, {"-n", "-v", "--offset", "100"}},
        {"binary as --format says", binary, {"-n", "--format", "bin"}},
        {"a download with a report",
         DataFile("one_byte.hex"),
         {"-v", "-p", board.Device(), "--report", config.Path() + "/boards.csv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = config.Path() + "/trace";
        std::vector<std::string> args = {"-f", "-qq", "-e",          "trace=open,openat,openat2",
                                         "-o", trace, Z417_LOAD_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.file);
        const ProcessResult r = RunProcess(kStrace, args, config.Path());
        if (r.status != 0 && r.err.find("ptrace") != std::string::npos) {
            GTEST_SKIP() << "this machine does not let strace trace: " << r.err;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::ifstream in(trace);
        const std::string calls{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(OpensOf(calls, c.file), 1) << calls;
        EXPECT_EQ(OpensOf(calls, profile), 1) << calls;
    }
}

// The digest library is loaded by a run that writes records, and only by such a run.
TEST(FileReadsTest, TheDigestLibraryIsLoadedOnlyForARunWithAReport) {
    TempDir config;
    SimulatedBoard board({});
    ASSERT_FALSE(board.Device().empty());
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool loaded;
    } cases[] = {
        {"dry run", {"-n"}, false},
        {"download", {"-p", board.Device()}, false},
        {"download with a report",
         {"-p", board.Device(), "--report", config.Path() + "/r.csv"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(DataFile("one_byte.hex"));
        // The dynamic loader names every library it loads on standard error.
        const ProcessResult r = RunLoader(args, config.Path(), {{"LD_DEBUG", "files"}});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << "the loader said nothing";
        EXPECT_EQ(r.err.find("libcrypto") != std::string::npos, c.loaded) << r.err;
    }
}

}  // namespace
