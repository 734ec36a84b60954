// Two transfers at once on two threads, each with its own port and plan copy, against two
// simulated boards: the core holds no state between them, so each board must receive exactly the
// plan's blocks and nothing of the other's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "download/transfer.h"
#include "serial/serial_port.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class NoProgress : public IProgressSink {
public:
    void ShowProgress() override {}
    void SetProgressPos(int position) override { last = position; }
    void Refresh() override {}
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

TEST(ParallelTransfers, TwoBoardsAtOnceEachReceiveTheirPlanExactly) {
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
        b.sim = std::make_unique<SimProcess>(
            Z417_SIM_PATH,
            std::vector<std::string>{"--once", "--capture", b.capture, "--idle-timeout", "20"});
        ASSERT_FALSE(b.sim->Device().empty());
        CHexImage image;
        ASSERT_TRUE(image.LoadHexFile(b.hex, [](std::string_view) {}).opened);
        // Board 1 goes to the EEPROM, so the two plans differ in length as well as content.
        b.plan =
            CDownloadPlan::Make(image, i == 0 ? kSramDestination : kEepromDestination, kBlockSize);
    }

    std::vector<std::thread> threads;
    for (Board& b : boards) {
        threads.emplace_back([&b] {
            CSerialPort port;
            const CDownloadPlan copy = *b.plan;
            b.outcome = CTransfer(port, b.progress)
                            .Run(
                                b.sim->Device(), 57600, [&copy] { return std::optional(copy); },
                                [](const TransferOutcome&) {});
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        Board& b = boards[i];
        EXPECT_TRUE(b.outcome.Succeeded());
        EXPECT_EQ(b.outcome.bytesSent, b.plan->BytesSent());
        EXPECT_EQ(b.progress.last, kProgressTop);
        EXPECT_NE(b.sim->ReadLine(5000).find("dialogue complete"), std::string::npos);
        EXPECT_EQ(hexfixture::ReadBytes(b.capture), PlanWire(*b.plan));
    }
    EXPECT_NE(PlanWire(*boards[0].plan), PlanWire(*boards[1].plan));
}

}  // namespace
