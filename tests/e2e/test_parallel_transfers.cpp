// Two transfers at once on two threads, each with its own port and plan copy, against two
// simulated boards: the core holds no state between them, so each board must receive the plan's
// blocks in order and nothing of the other's. A block may come twice when its reply was late (a
// busy machine), as the protocol allows; nothing else may differ.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "download/transfer.h"
#include "serial/serial_port.h"
#include "support/dialogue_match.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NoProgress : public ITransferObserver {
public:
    void ShowProgress() override {}
    void MoveProgress(int position, bool) override { last = position; }
    void HideProgress() override {}
    int last = -1;
};

Bytes PlanWire(const CDownloadPlan& plan) {
    Bytes wire = {kSyncByte};
    for (const auto& block : plan.Blocks()) {
        wire.insert(wire.end(), block.bytes.begin(), block.bytes.end());
    }
    return wire;
}

// Every fourth address of the scan holds data, so both boards get many runs.
std::vector<std::string> SpreadRecords(std::uint8_t seed) {
    std::vector<std::string> records;
    for (int address = 0; address < kScanEnd; address += 0x400) {
        records.push_back(hexfixture::Record(
            address, {seed, static_cast<std::uint8_t>(address >> 8), 0x5A, 0xA5}));
    }
    records.push_back(hexfixture::kEndRecord);
    return records;
}

// The end of the board's summary line for SpreadRecords: every run of 64 bytes written, and for
// the EEPROM the routine at FF00 too.
std::string Written(bool eeprom) {
    std::string text = eeprom ? "mode 1, written " : "mode 2, written ";
    char range[16];
    for (int address = 0; address < kScanEnd; address += 0x400) {
        std::snprintf(range, sizeof range, "%04X-%04X,", address, address + kBlockSize - 1);
        text += range;
    }
    text.pop_back();
    return text + (eeprom ? ",FF00-FFFF, EEPROM programmed" : "");
}

TEST(ParallelTransfers, TwoBoardsAtOnceEachReceiveTheirOwnPlan) {
    hexfixture::TempDir dir;
    struct Board {
        std::string capture;
        std::string hex;
        std::unique_ptr<SimProcess> sim;
        std::optional<CDownloadPlan> plan;
        TransferOutcome outcome;
        NoProgress progress;
    };
    Board boards[2];
    for (int i = 0; i < 2; ++i) {
        Board& b = boards[i];
        b.capture = dir.File("wire" + std::to_string(i) + ".bin");
        b.hex = dir.WriteHex("p" + std::to_string(i) + ".hex",
                             SpreadRecords(static_cast<std::uint8_t>(0x10 + i)));
        CHexImage image;
        ASSERT_TRUE(image.LoadHexFile(b.hex, [](std::string_view) {}).opened);
        // Board 1 goes to the EEPROM, so the two plans differ in length as well as content.
        b.plan =
            CDownloadPlan::Make(image, i == 0 ? kSramDestination : kEepromDestination, kBlockSize);
    }

    // Both boards at once, on fresh boards each time; again when a busy machine answered a sync
    // byte later than a reply time (a silent board to the loader, not a resend the dialogue
    // allows).
    constexpr int kAttempts = 5;
    auto silent = [&boards] {
        for (const Board& b : boards) {
            if (b.outcome.end == TransferEnd::kNoAnswer) {
                return true;
            }
        }
        return false;
    };
    for (int attempt = 0; attempt == 0 || (attempt < kAttempts && silent()); ++attempt) {
        for (Board& b : boards) {
            b.sim = std::make_unique<SimProcess>(
                Z417_SIM_PATH,
                std::vector<std::string>{"--once", "--capture", b.capture, "--ram",
                                         b.capture + ".ram", "--idle-timeout", "20"});
            ASSERT_FALSE(b.sim->Device().empty());
            b.progress = NoProgress();
        }
        std::vector<std::thread> threads;
        for (Board& b : boards) {
            threads.emplace_back([&b] {
                CSerialPort port;
                const CDownloadPlan copy = *b.plan;
                b.outcome = CTransfer(port, b.progress).Run(b.sim->Device(), 57600, [&copy] {
                    return std::optional(copy);
                });
            });
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        Board& b = boards[i];
        EXPECT_TRUE(b.outcome.Succeeded());
        EXPECT_EQ(b.progress.last, kProgressTop);
        const std::string summary = b.sim->ReadLine(5000);
        const Bytes wire = hexfixture::ReadBytes(b.capture);
        const DialogueMatch match(wire, PlanWire(*b.plan));
        EXPECT_EQ(match.Problem(), "");
        // What the loader counted as sent is what the board received, resends included, a
        // final header sent again after a late reply too: the board (--once) captures it,
        // unanswered, since its dialogue has ended.
        ASSERT_GE(b.outcome.bytesSent, wire.size());
        EXPECT_EQ((b.outcome.bytesSent - wire.size()) % kHeaderLength, 0u);
        EXPECT_EQ(
            DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(), Written(i == 1), true),
            "");
        // Its RAM holds its own image, the other board's bytes nowhere.
        const Bytes ram = hexfixture::ReadBytes(b.capture + ".ram");
        ASSERT_EQ(ram.size(), 65536u);
        for (int address = 0; address < kScanEnd; address += 0x400) {
            EXPECT_EQ(ram[static_cast<std::size_t>(address)], 0x10 + i) << address;
            EXPECT_EQ(ram[static_cast<std::size_t>(address) + 1], address >> 8) << address;
        }
    }
    EXPECT_NE(PlanWire(*boards[0].plan), PlanWire(*boards[1].plan));
}

}  // namespace
