// z417-sim's late and refused answers, seen by a scripted host on its pseudo-terminal: which
// copies of a block get an answer, and that a late answer does not come before its time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/transfer.h"
#include "serial/serial_port.h"
#include "sim/host_line.h"
#include "sim/single_byte_download.h"
#include "support/dialogue_match.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One transmission of the host: a copy of download block `index` (0 is the sync byte), then
// `quiet` of silence, then `acks` acknowledge bytes of which the first comes no sooner than
// `notBefore` after the first copy of that block was written.
struct Step {
    std::size_t index;
    std::chrono::milliseconds quiet;
    int acks;
    std::chrono::milliseconds notBefore;
};

struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<Step> steps;
    const char* summary;  // the board's line after the final header; "" when none may come
};

// A resend goes out after the host's 100 ms reply wait; what is late comes later than that.
constexpr std::chrono::milliseconds kNone{0};
constexpr std::chrono::milliseconds kReplyWait{100};

TEST(SimFaults, LateAndRefusedAnswersAsTheHostSeesThem) {
    const std::vector<FaultCase> cases = {
        {"block 2's first copy late: both copies answered after it, in order",
         {"--late-reply", "2:250"},
         {{0, kNone, 1, kNone},
          {1, kNone, 1, kNone},
          {2, kReplyWait, 0, kNone},
          {2, kNone, 2, 250ms},
          {3, kNone, 1, kNone}},
         "dialogue complete: 4 blocks accepted, mode 2, written 0000-003F"},
        // The board took the first copy at once and waits for a sync byte: the resend is
        // nobody's, and only the first copy's late answer comes.
        {"the final header's first copy late",
         {"--late-reply", "3:200"},
         {{0, kNone, 1, kNone},
          {1, kNone, 1, kNone},
          {2, kNone, 1, kNone},
          {3, kReplyWait, 0, kNone},
          {3, kNone, 1, 200ms}},
         "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F"},
        {"every block's first copy late, the resends answered",
         {"--late-first-copies", "150"},
         {{0, kNone, 1, kNone},
          {1, kReplyWait, 0, kNone},
          {1, kNone, 2, 150ms},
          {2, kReplyWait, 0, kNone},
          {2, kNone, 2, 150ms},
          {3, kReplyWait, 0, kNone},
          {3, kNone, 1, 150ms}},
         "dialogue complete: 5 blocks accepted, mode 2, written 0000-003F"},
        {"every reply late, the sync byte's answer on time",
         {"--late-replies", "120"},
         {{0, kNone, 1, kNone}, {1, kNone, 1, 120ms}, {2, kNone, 1, 120ms}, {3, kNone, 1, 120ms}},
         "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F"},
        {"every reply late, also to a resend",
         {"--late-replies", "150"},
         {{0, kNone, 1, kNone},
          {1, kReplyWait, 0, kNone},
          {1, kNone, 2, 150ms},
          {2, kNone, 1, 150ms},
          {3, kNone, 1, 150ms}},
         "dialogue complete: 4 blocks accepted, mode 2, written 0000-003F"},
        {"the sync byte answered late",
         {"--late-sync", "150"},
         {{0, kNone, 1, 150ms}, {1, kNone, 1, kNone}, {2, kNone, 1, kNone}, {3, kNone, 1, kNone}},
         "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F"},
        {"data block refused: no copy answered, nothing written",
         {"--refuse-block", "2"},
         {{0, kNone, 1, kNone},
          {1, kNone, 1, kNone},
          {2, 150ms, 0, kNone},
          {2, 150ms, 0, kNone},
          {2, 150ms, 0, kNone},
          {3, kNone, 1, kNone}},
         "dialogue complete: 2 blocks accepted, mode 2, written none"},
        {"header refused: neither it nor its data block taken",
         {"--refuse-block", "1"},
         {{0, kNone, 1, kNone},
          {1, 150ms, 0, kNone},
          {1, 150ms, 0, kNone},
          {2, 150ms, 0, kNone},
          {3, kNone, 1, kNone}},
         "dialogue complete: 1 blocks accepted, mode 2, written none"},
        {"final header refused: the dialogue never completes",
         {"--refuse-final"},
         {{0, kNone, 1, kNone},
          {1, kNone, 1, kNone},
          {2, kNone, 1, kNone},
          {3, 150ms, 0, kNone},
          {3, 150ms, 0, kNone}},
         ""},
    };
    const std::vector<Bytes> download = SingleByteDownload();
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--idle-timeout", "10"});
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_FALSE(sim.Device().empty());
        HostLine host(sim.Device());
        ASSERT_TRUE(host.IsOpen());
        std::map<std::size_t, Clock::time_point> firstCopy;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            const auto written = Clock::now();
            ASSERT_TRUE(host.Send(download[step.index]));
            firstCopy.emplace(step.index, written);
            if (step.quiet > kNone) {
                EXPECT_EQ(host.ReadWithin(step.quiet), std::nullopt) << "an answer came early";
            }
            for (int ack = 0; ack < step.acks; ++ack) {
                EXPECT_EQ(host.ReadWithin(5s), kAcknowledgeByte) << "acknowledge " << ack;
                if (ack == 0) {
                    EXPECT_GE(Clock::now() - firstCopy[step.index], step.notBefore);
                }
            }
        }
        // Nothing more than the table says.
        EXPECT_EQ(host.ReadWithin(50ms), std::nullopt);
        EXPECT_EQ(sim.ReadLine(std::string(c.summary).empty() ? 300 : 5000), c.summary);
    }
}

class NoProgress : public ITransferObserver {
public:
    void ShowProgress() override {}
    void MoveProgress(int, bool) override {}
    void HideProgress() override {}
};

// A board that ends after its one download (--once) stays on the line while the loader is still
// in the dialogue: when a reply to the final header came late or a copy went unanswered, the
// loader sends the final header again and then waits for the reply it may still be owed. The
// board's end must not cut the line under that wait (the loader would read EIO and fail a
// download the board took); it ends once the loader has closed the port, with status 0.
TEST(SimFaults, OnceStaysOnTheLineUntilTheLoaderIsDoneWithItsResends) {
    const struct {
        const char* name;
        std::vector<std::string> faults;
    } cases[] = {
        {"the final header's first copy answered late", {"--late-reply", "3:200"}},
        {"the final header's first copy unanswered", {"--ignore-block", "3:1"}},
        {"every reply late", {"--late-replies", "150"}},
        {"every block's first copy late", {"--late-first-copies", "150"}},
    };
    hexfixture::TempDir dir;
    const std::string hex =
        dir.WriteHex("one.hex", {hexfixture::Record(0x0000, {0x12}), hexfixture::kEndRecord});
    CHexImage image;
    ASSERT_TRUE(image.LoadHexFile(hex, [](std::string_view) {}).opened);
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    Bytes dialogue = {kSyncByte};
    for (const auto& block : plan.Blocks()) {
        dialogue.insert(dialogue.end(), block.bytes.begin(), block.bytes.end());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string capture = dir.File("wire.bin");
        std::vector<std::string> options = {"--once", "--capture", capture, "--idle-timeout", "20"};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_FALSE(sim.Device().empty());

        CSerialPort port;
        NoProgress progress;
        const TransferOutcome outcome = CTransfer(port, progress).Run(sim.Device(), 57600, [&plan] {
            return std::optional<CDownloadPlan>(plan);
        });
        EXPECT_TRUE(outcome.Succeeded())
            << "end " << static_cast<int>(outcome.end) << ", error " << outcome.link.error;
        const std::string summary = sim.ReadLine(5000);
        EXPECT_EQ(sim.WaitForExit(5000), 0);

        // The final header did go out again, and the board kept what came after its dialogue
        // without taking it for more blocks.
        const DialogueMatch match(hexfixture::ReadBytes(capture), dialogue);
        EXPECT_EQ(match.Problem(), "");
        ASSERT_FALSE(match.Transmissions().empty());
        EXPECT_GE(match.Transmissions().back(), 2u);
        EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(),
                                                "mode 2, written 0000-003F", true),
                  "");
    }
}

}  // namespace
