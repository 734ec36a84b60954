// z417-load against a simulated board that answers late or refuses: a late reply never turns a
// block or a final header the board refused into a success, and a board that is only slow, with
// everything accepted, is loaded. The board runs at the line's pace, as a real one does.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using hexfixture::Record;

TEST(LateRepliesOnTheCommandLine, RefusedBlocksFailAndSlowBoardsLoad) {
    struct Case {
        std::vector<std::string> faults;  // the board's options; blocks count from 1 after sync
        int status;                       // z417-load's exit status
        const char* says;                 // part of its standard error
    };
    // Two runs: header 1, data block 2, header 3, data block 4, the final header 5.
    const Case cases[] = {
        {{"--late-reply", "1:250", "--refuse-block", "4"},
         1,
         "accepted none of 17 transmissions of the data block 0040-007F"},
        {{"--late-first-copies", "150", "--refuse-final"},
         1,
         "accepted none of 17 transmissions of the final header"},
        {{"--late-first-copies", "250", "--refuse-final"},
         1,
         "accepted none of 17 transmissions of the final header"},
        {{"--late-reply", "3:300", "--refuse-final"},
         1,
         "accepted none of 17 transmissions of the final header"},
        {{"--refuse-final"}, 1, "accepted none of 17 transmissions of the final header"},
        {{"--refuse-block", "2"},
         1,
         "accepted none of 17 transmissions of the data block 0000-003F"},
        {{"--late-replies", "120"}, 0, "z417-load: sent "},
        {{"--late-first-copies", "250"}, 0, "z417-load: sent "},
        {{"--late-reply", "3:300"}, 0, "z417-load: sent "},
    };
    hexfixture::TempDir dir;
    const std::string hex =
        dir.WriteHex("two.hex", {Record(0x0000, {0x12}), Record(0x0040, {0x34}), ":00000001FF"});
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& fault : c.faults) {
            name += fault + " ";
        }
        SCOPED_TRACE(name);
        const std::string ram = dir.File("ram.bin");
        std::remove(ram.c_str());
        std::vector<std::string> options = {"--baud", "115200",         "--ram",
                                            ram,      "--idle-timeout", "20"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        SimProcess board(Z417_SIM_PATH, options);
        ASSERT_FALSE(board.Device().empty());
        childprocess::Options process;
        process.environment = {{"XDG_CONFIG_HOME", dir.File("config")},
                               {"Z417_PORT", ""},
                               {"Z417_BAUD", ""},
                               {"Z417_DESTINATION", ""}};
        const childprocess::Result run =
            childprocess::Run({Z417_LOAD_PATH, "-p", board.Device(), "-b", "115200", hex}, process,
                              std::chrono::seconds(60));
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.status == 0) {
            // What the board holds backs the success: both runs were taken.
            EXPECT_NE(board.ReadLine(5000), "");
            const std::vector<std::uint8_t> memory = hexfixture::ReadBytes(ram);
            ASSERT_EQ(memory.size(), 65536u);
            EXPECT_EQ(memory[0x0000], 0x12);
            EXPECT_EQ(memory[0x0040], 0x34);
        }
    }
}

}  // namespace
