// z417-load against simulated boards that answer late or refuse: a late reply never turns a
// block or a final header a board refused into a success, and a board that is only slow, with
// everything accepted, is loaded, alone or beside other boards in the same run. The boards run
// at the line's pace, as real ones do.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hex_fixture.h"
#include "support/late_reply_cases.h"
#include "support/sim_process.h"

namespace {

using hexfixture::Record;

class LateRepliesOnTheCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_hex = m_dir.WriteHex("two.hex",
                               {Record(0x0000, {0x12}), Record(0x0040, {0x34}), ":00000001FF"});
    }

    // A board with the given faults that keeps its memory in the file ram, emptied first.
    std::unique_ptr<SimProcess> StartBoard(const std::string& ram,
                                           const std::vector<std::string>& faults) {
        std::remove(ram.c_str());
        std::vector<std::string> options = {"--baud", "115200",         "--ram",
                                            ram,      "--idle-timeout", "20"};
        options.insert(options.end(), faults.begin(), faults.end());
        return std::make_unique<SimProcess>(Z417_SIM_PATH, options);
    }

    // z417-load with the given port options and the file, at the boards' rate.
    childprocess::Result RunLoader(std::vector<std::string> ports) {
        childprocess::Options process;
        process.environment = {{"XDG_CONFIG_HOME", m_dir.File("config")},
                               {"Z417_PORT", ""},
                               {"Z417_BAUD", ""},
                               {"Z417_DESTINATION", ""}};
        std::vector<std::string> args = {Z417_LOAD_PATH};
        args.insert(args.end(), ports.begin(), ports.end());
        args.insert(args.end(), {"-b", "115200", m_hex});
        return childprocess::Run(args, process, std::chrono::seconds(60));
    }

    // What the board holds backs a success: both runs were taken.
    static void ExpectLoaded(SimProcess& board, const std::string& ram) {
        EXPECT_NE(board.ReadLine(5000), "");
        const std::vector<std::uint8_t> memory = hexfixture::ReadBytes(ram);
        ASSERT_EQ(memory.size(), 65536u);
        EXPECT_EQ(memory[0x0000], 0x12);
        EXPECT_EQ(memory[0x0040], 0x34);
    }

    hexfixture::TempDir m_dir;
    std::string m_hex;
};

TEST_F(LateRepliesOnTheCommandLine, RefusedBlocksFailAndSlowBoardsLoad) {
    for (const latereplies::Case& c : latereplies::Cases()) {
        SCOPED_TRACE(latereplies::Name(c));
        const std::string ram = m_dir.File("ram.bin");
        const std::unique_ptr<SimProcess> board = StartBoard(ram, c.faults);
        ASSERT_FALSE(board->Device().empty());
        const childprocess::Result run = RunLoader({"-p", board->Device()});
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, c.accepted ? 0 : 1) << run.err;
        EXPECT_NE(run.err.find(c.accepted ? "z417-load: sent " : c.reason), std::string::npos)
            << run.err;
        if (c.accepted) {
            ExpectLoaded(*board, ram);
        }
    }
}

// Two boards in one run: a board that refuses fails with its reason under its own port while a
// clean board beside it is loaded; two boards that are only slow are both loaded.
TEST_F(LateRepliesOnTheCommandLine, SeveralBoardsEndEachOnItsOwn) {
    for (const latereplies::Case& c : latereplies::Cases()) {
        SCOPED_TRACE(latereplies::Name(c));
        // The first board has the fault; the second is clean beside a refusing one, and has the
        // same fault beside a slow one.
        const std::vector<std::string> rams = {m_dir.File("ram0.bin"), m_dir.File("ram1.bin")};
        std::vector<std::unique_ptr<SimProcess>> boards;
        boards.push_back(StartBoard(rams[0], c.faults));
        boards.push_back(StartBoard(rams[1], c.accepted ? c.faults : std::vector<std::string>{}));
        ASSERT_FALSE(boards[0]->Device().empty());
        ASSERT_FALSE(boards[1]->Device().empty());
        const childprocess::Result run =
            RunLoader({"--ports", boards[0]->Device() + "," + boards[1]->Device()});
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, c.accepted ? 0 : 1) << run.err;
        EXPECT_NE(run.err.find(c.accepted ? "z417-load: 2 of 2 boards loaded\n"
                                          : "z417-load: 1 of 2 boards loaded, 1 failed: "),
                  std::string::npos)
            << run.err;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const std::string& port = boards[i]->Device();
            const std::string sent = port + ": sent '" + m_hex + "' to SRAM through " + port;
            if (i == 0 && !c.accepted) {
                // The failure, then its reason, each on a line of this port's own.
                const std::size_t error = run.err.find(port + ": Error: Data trasmission failed.");
                ASSERT_NE(error, std::string::npos) << run.err;
                const std::size_t reason = run.err.find(c.reason, error);
                ASSERT_NE(reason, std::string::npos) << run.err;
                const std::size_t line = run.err.rfind('\n', reason) + 1;
                EXPECT_EQ(run.err.compare(line, port.size() + 2, port + ": "), 0) << run.err;
                EXPECT_EQ(run.err.find(sent), std::string::npos) << run.err;
            } else {
                EXPECT_NE(run.err.find(sent), std::string::npos) << run.err;
                ExpectLoaded(*boards[i], rams[i]);
            }
        }
    }
}

}  // namespace
