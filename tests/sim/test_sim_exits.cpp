// How z417-sim ends when it cannot do what it was asked: usage errors, files it cannot write;
// and its version.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "sim/host_line.h"
#include "support/child_process.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

childprocess::Result RunSim(const std::vector<std::string>& options) {
    std::vector<std::string> argv{Z417_SIM_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    return childprocess::Run(argv, {}, 10s);
}

TEST(SimExits, AUsageErrorIsStatus2WithTheProgramsNameAndWhy) {
    struct Case {
        std::vector<std::string> options;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"a-word"}, "a-word"},
        {{"--hangup-after", "0"}, "--hangup-after: counts from 1, not 0"},
        {{"--hangup-after-bytes", "0"}, "--hangup-after-bytes: counts from 1, not 0"},
        {{"--refuse-block", "0"}, "--refuse-block: counts from 1, not 0"},
        {{"--hangup-after", "-1"}, "--hangup-after"},
        // A count is refused rather than wrapped or taken as the largest one.
        {{"--hangup-after-bytes", "-1"}, "--hangup-after-bytes: '-1' is not a count"},
        {{"--hangup-after-bytes", "18446744073709551616"}, "'18446744073709551616' is not a count"},
        {{"--stop-after", "4294967296"}, "--stop-after"},
        {{"--late-reply", "2"}, "'2' is not K:MS"},
        {{"--late-reply", "0:100"}, "blocks are counted from 1"},
        {{"--late-reply", "2:600001"}, "at most 600000 ms"},
        {{"--late-replies", "600001"}, "--late-replies"},
        {{"--ignore-block", "3:x"}, "'3:x' is not N:K"},
        {{"--wrong-ack", "256"}, "'256' is not a byte"},
        {{"--wrong-ack", "0x100"}, "'0x100' is not a byte"},
        {{"--stray", "0x"}, "'0x' is not a byte"},
        {{"--sync-extra", "0x-1"}, "'0x-1' is not a byte"},
        {{"--run", "--once"}, "--run excludes --once"},
        {{"--echo-output"}, "--echo-output requires --run"},
        {{"--baud", "0"}, "--baud"},
        // A second value would silently replace the first.
        {{"--baud", "9600", "--baud", "19200"},
         "--baud given more than once ('9600', '19200'); it takes one value"},
        {{"--wrong-ack", "0x12", "--wrong-ack", "0x13"}, "--wrong-ack given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const childprocess::Result result = RunSim(c.options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const auto newline = result.err.find('\n');
        ASSERT_NE(newline, std::string::npos) << result.err;
        const std::string first = result.err.substr(0, newline);
        EXPECT_EQ(first.rfind("z417-sim: ", 0), 0u) << first;
        EXPECT_NE(first.find(c.why), std::string::npos) << first;
        // A bound is told as a count, never as the largest double's 300 digits.
        EXPECT_LT(first.size(), 120u) << first;
        EXPECT_EQ(result.err.substr(newline + 1), "Try 'z417-sim --help' for more information.\n");
    }
}

TEST(SimExits, VersionAndHelpGoToStandardOutput) {
    for (const char* flag : {"-V", "--version"}) {
        SCOPED_TRACE(flag);
        const childprocess::Result result = RunSim({flag});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string("z417-sim ") + Z417_VERSION + "\n");
        EXPECT_EQ(result.err, "");
    }
    const childprocess::Result help = RunSim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--refuse-final"), std::string::npos);
    // A plain byte is decimal while every byte the loader shows is hex: the help says which.
    EXPECT_NE(help.out.find("decimal (--stray 55 queues 0x37)"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("does not apply while a --run program runs"), std::string::npos)
        << help.out;
}

Bytes Block(const CBootBlock& block, std::size_t count) {
    return Bytes(block.m_buffer, block.m_buffer + count);
}

// A download to EEPROM: one run at 0000, the routine's four runs at FF00, the final header 1.
std::vector<Bytes> EepromDownload() {
    CBootBlock block;
    Bytes program(64, 0x11);
    std::vector<Bytes> blocks{{kSyncByte}};
    block.BuildHeader(0x0000, 65);
    blocks.push_back(Block(block, 8));
    block.BuildData(64, program.data());
    blocks.push_back(Block(block, 67));
    for (int n = 0; n < 256; n += 64) {
        block.BuildHeader(kEepromRoutineAddress + n, 65);
        blocks.push_back(Block(block, 8));
        block.BuildData(64, kEepromRoutine.data() + n);
        blocks.push_back(Block(block, 67));
    }
    block.BuildFinal(1);
    blocks.push_back(Block(block, 8));
    return blocks;
}

// A file the board cannot write (a full disk, here /dev/full) is said at once; the board still
// answers the whole download and then ends with status 1.
TEST(SimExits, AFileItCannotWriteIsSaidAndEndsWithStatus1) {
    const std::filesystem::path errors = std::filesystem::temp_directory_path() /
                                         ("z417-sim-exits-" + std::to_string(getpid()) + ".err");
    for (const char* option : {"--capture", "--ram", "--eeprom"}) {
        SCOPED_TRACE(option);
        childprocess::Options process;
        process.childSetup = [&errors] {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        };
        SimProcess sim(Z417_SIM_PATH, {"--once", option, "/dev/full", "--idle-timeout", "10"},
                       process);
        ASSERT_FALSE(sim.Device().empty());
        {
            HostLine host(sim.Device());
            ASSERT_TRUE(host.IsOpen());
            EXPECT_TRUE(host.Download(EepromDownload()));
        }
        EXPECT_EQ(sim.ReadLine(5000),
                  "dialogue complete: 11 blocks accepted, mode 1, written 0000-003F,FF00-FFFF, "
                  "EEPROM programmed");
        EXPECT_EQ(sim.WaitForExit(5000), 1);
        std::ifstream file(errors);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("z417-sim: cannot write the "), std::string::npos) << text;
        EXPECT_NE(text.find(" file /dev/full"), std::string::npos) << text;
    }
    std::filesystem::remove(errors);
}

}  // namespace
