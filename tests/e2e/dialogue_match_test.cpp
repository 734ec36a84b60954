// The match that the end-to-end tests use instead of the exact stream: it must let a block come
// again in a row, as a late reply makes the host send it, and refuse everything else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dialogue_match.h"
#include "support/hex_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Data(std::uint8_t first) {
    Bytes data = {0x02, 0x40};
    for (int i = 0; i < 64; ++i) {
        data.push_back(static_cast<std::uint8_t>(first + i));
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : data) {
        sum ^= byte;
    }
    data.push_back(sum);
    return data;
}

TEST(DialogueMatch, LetsABlockComeAgainInARowAndNothingElse) {
    const Bytes sync = {0x80};
    const Bytes h0 = hexfixture::Header(0x0000);
    const Bytes h1 = hexfixture::Header(0x0040);
    const Bytes d0 = Data(0x10);
    const Bytes d1 = Data(0x20);
    const Bytes end = hexfixture::Final(2);
    const Bytes dialogue = Concat({sync, h0, d0, h1, d1, end});
    Bytes changed = dialogue;
    changed[30] ^= 0x01;
    struct Case {
        const char* name;
        Bytes wire;
        bool matches;
        std::vector<unsigned> transmissions;
        unsigned accepted;
    };
    const std::vector<Case> cases = {
        {"exactly the dialogue", dialogue, true, {1, 1, 1, 1, 1}, 5},
        {"a header twice", Concat({sync, h0, h0, d0, h1, d1, end}), true, {2, 1, 1, 1, 1}, 6},
        {"a data block three times",
         Concat({sync, h0, d0, h1, d1, d1, d1, end}),
         true,
         {1, 1, 1, 3, 1},
         7},
        {"the final header twice: the second comes after the dialogue",
         Concat({sync, h0, d0, h1, d1, end, end}),
         true,
         {1, 1, 1, 1, 2},
         5},
        {"the sync byte twice", Concat({sync, sync, h0, d0, h1, d1, end}), false, {}, 0},
        {"a block missing", Concat({sync, h0, d0, d1, end}), false, {}, 0},
        {"two blocks swapped", Concat({sync, h0, d0, d1, h1, end}), false, {}, 0},
        {"a block again after the next one", Concat({sync, h0, d0, h0, h1, d1, end}), false, {}, 0},
        {"one bit changed", changed, false, {}, 0},
        {"a byte after the last block", Concat({dialogue, {0x00}}), false, {}, 0},
        {"the final header cut short", Bytes(dialogue.begin(), dialogue.end() - 1), false, {}, 0},
        {"nothing", {}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogueMatch match(c.wire, dialogue);
        EXPECT_EQ(match.Problem().empty(), c.matches) << match.Problem();
        if (c.matches) {
            EXPECT_EQ(match.Transmissions(), c.transmissions);
            EXPECT_EQ(match.AcceptedBlocks(), c.accepted);
        }
    }
}

TEST(DialogueMatch, SummaryLineCountsAtLeastOrExactlyAndTheRestExactly) {
    const std::string rest = "mode 2, written 0000-003F";
    const struct {
        const char* line;
        unsigned blocks;
        bool exact;
        bool matches;
    } cases[] = {
        {"dialogue complete: 3 blocks accepted, mode 2, written 0000-003F", 3, true, true},
        {"dialogue complete: 4 blocks accepted, mode 2, written 0000-003F", 3, false, true},
        {"dialogue complete: 4 blocks accepted, mode 2, written 0000-003F", 3, true, false},
        {"dialogue complete: 2 blocks accepted, mode 2, written 0000-003F", 3, false, false},
        {"dialogue complete: 3 blocks accepted, mode 2, written 0000-007F", 3, false, false},
        {"dialogue complete: 3 blocks accepted, mode 1, written 0000-003F", 3, false, false},
        {"dialogue complete:  blocks accepted, mode 2, written 0000-003F", 0, false, false},
        {"", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DialogueMatch::SummaryProblem(c.line, c.blocks, rest, c.exact).empty(),
                  c.matches);
    }
}

}  // namespace
