// Replies that come later than their reply time: a late reply to a block that is then sent again
// must never be taken for a later block's, so that a block or a final header the board refused
// is never reported as accepted. The board here runs on the line's own time (nothing waits for
// real time): each block reaches it after its time on the wire, and its reply comes after the
// delay the case gives, either in the order of the blocks (a board that answers one block after
// the other) or each when it is due (replies that overtake one another).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/outcome_table.h"
#include "download/protocol.h"
#include "download/transfer.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_user_interface.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Time = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

enum class Order { kInOrder, kAsDue };

// How the board answers the copies of block number (1 = the first block after the sync byte):
// the delay of the reply after the copy has reached it, or nothing when it refuses the copy.
using Answer = std::function<std::optional<milliseconds>(int number, int copy)>;

class LateBoard : public IByteLink {
public:
    LateBoard(const CDownloadPlan& plan, Order order, Answer answer)
        : m_plan(plan), m_order(order), m_answer(std::move(answer)) {}

    LinkStatus Open(const std::string&) override { return LinkStatus::Success(); }
    LinkStatus Configure(const LineSettings& line) override {
        m_baud = line.baudRate;
        return LinkStatus::Success();
    }
    LinkStatus SetTimeouts(const LineTimeouts& timeouts) override {
        m_replyTime = milliseconds(timeouts.readTotalMultiplier);
        return LinkStatus::Success();
    }
    LinkStatus WriteByte(std::uint8_t byte) override { return Write(Bytes{byte}); }
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override {
        return Write(Bytes(data, data + count));
    }
    // Waits a reply time, counted from when the last write has left the line, as the port does.
    LinkStatus ReadByte(std::uint8_t& byte) override {
        byte = 0;
        const Time deadline = std::max(m_now, m_lastLeft) + m_replyTime;
        const auto next = Next();
        if (next == m_pending.end() || next->due > deadline) {
            m_now = deadline;
            return LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
        }
        m_now = std::max(m_now, next->due);
        byte = next->byte;
        m_pending.erase(next);
        return LinkStatus::Success();
    }
    LinkStatus SetModemLine(ModemLine, bool) override { return LinkStatus::Success(); }
    LinkStatus DiscardInput() override {
        std::erase_if(m_pending, [this](const Reply& r) { return r.due <= m_now; });
        return LinkStatus::Success();
    }
    LinkStatus InputWaiting(std::size_t& count) override {
        // The transfer looks just before a block goes out.
        if (lateArrivalBefore > 0 && m_block + 2 == lateArrivalBefore) {
            m_pending.push_back({m_now, kAcknowledgeByte});
            lateArrivalBefore = 0;
        }
        count = static_cast<std::size_t>(std::count_if(
            m_pending.begin(), m_pending.end(), [this](const Reply& r) { return r.due <= m_now; }));
        return LinkStatus::Success();
    }
    void Close() override { ++closes; }
    std::string DevicePath() const override { return "/dev/late"; }
    Time Now() const override { return m_now; }

    // A reply arrives just before this block number goes out, whatever was asked (0: none).
    int lateArrivalBefore = 0;
    // The plan's blocks (by index) the board accepted at least once.
    std::set<std::size_t> accepted;
    int writes = 0;
    int closes = 0;

private:
    struct Reply {
        Time due;
        std::uint8_t byte;
    };

    LinkStatus Write(const Bytes& bytes) {
        ++writes;
        // A buffering adapter takes the bytes at once; they reach the board at the line's rate.
        const Time arrived =
            m_now + nanoseconds(std::int64_t{static_cast<std::int64_t>(bytes.size())} *
                                kBitsPerByte * 1'000'000'000 / m_baud);
        m_lastLeft = arrived;
        std::optional<milliseconds> delay = milliseconds(0);
        if (bytes.size() == 1 && bytes[0] == kSyncByte && m_block < 0) {
            m_block = 0;  // the sync byte, answered at once
        } else {
            if (m_block < 0 || m_plan.Blocks()[static_cast<std::size_t>(m_block)].bytes != bytes) {
                ++m_block;
                m_copy = 0;
            }
            ++m_copy;
            if (m_block >= static_cast<int>(m_plan.Blocks().size()) ||
                m_plan.Blocks()[static_cast<std::size_t>(m_block)].bytes != bytes) {
                ADD_FAILURE() << "the transfer sent a block out of the plan's order";
                return LinkStatus::Success();
            }
            delay = m_answer(m_block + 1, m_copy);
            if (delay) {
                accepted.insert(static_cast<std::size_t>(m_block));
            }
        }
        if (delay) {
            Time due = arrived + *delay;
            if (m_order == Order::kInOrder && !m_pending.empty()) {
                due = std::max(due, m_pending.back().due);
            }
            m_pending.push_back({due, kAcknowledgeByte});
        }
        return LinkStatus::Success();
    }

    std::vector<Reply>::iterator Next() {
        if (m_order == Order::kInOrder) {
            return m_pending.begin();
        }
        return std::min_element(m_pending.begin(), m_pending.end(),
                                [](const Reply& a, const Reply& b) { return a.due < b.due; });
    }

    const CDownloadPlan& m_plan;
    Order m_order;
    Answer m_answer;
    std::uint32_t m_baud = 9600;
    milliseconds m_replyTime{0};
    Time m_now = Time() + std::chrono::seconds(1);
    Time m_lastLeft;
    std::vector<Reply> m_pending;
    int m_block = -1;  // index in the plan of the block last written (-1: none yet)
    int m_copy = 0;
};

// Two runs: header 1, data block 2, header 3, data block 4, the final header 5.
CDownloadPlan TwoRuns() {
    CHexImage image;
    image.m_memory[0x0000] = 0x12;
    image.m_memory[0x0040] = 0x34;
    return CDownloadPlan::Make(image, kSramDestination, kBlockSize);
}

constexpr int kFinal = 5;

TEST(LateReplies, ARefusedBlockIsNeverTakenAsAcceptedOnAnotherBlocksLateReply) {
    enum class Expect { kSuccess, kBlockFails };
    struct Case {
        const char* name;
        Answer answer;
        Expect expect;
        int failedBlock;  // the plan block (1 = first after the sync) the download ends at
    };
    const auto late = [](int number, int copy, int lateBlock, int ms) {
        return number == lateBlock && copy == 1 ? milliseconds(ms) : milliseconds(0);
    };
    const Case cases[] = {
        {"block 1's first copy 250 ms late, data block 4 never accepted",
         [&](int number, int copy) -> std::optional<milliseconds> {
             if (number == 4) {
                 return std::nullopt;
             }
             return late(number, copy, 1, 250);
         },
         Expect::kBlockFails, 4},
        {"every first copy 150 ms late, final header never accepted",
         [](int number, int copy) -> std::optional<milliseconds> {
             if (number == kFinal) {
                 return std::nullopt;
             }
             return milliseconds(copy == 1 ? 150 : 0);
         },
         Expect::kBlockFails, kFinal},
        {"every first copy 250 ms late, final header never accepted",
         [](int number, int copy) -> std::optional<milliseconds> {
             if (number == kFinal) {
                 return std::nullopt;
             }
             return milliseconds(copy == 1 ? 250 : 0);
         },
         Expect::kBlockFails, kFinal},
        {"block 3's first copy 300 ms late, final header never accepted",
         [&](int number, int copy) -> std::optional<milliseconds> {
             if (number == kFinal) {
                 return std::nullopt;
             }
             return late(number, copy, 3, 300);
         },
         Expect::kBlockFails, kFinal},
        {"final header never accepted",
         [](int number, int) -> std::optional<milliseconds> {
             return number == kFinal ? std::nullopt : std::optional(milliseconds(0));
         },
         Expect::kBlockFails, kFinal},
        {"data block 2 never accepted",
         [](int number, int) -> std::optional<milliseconds> {
             return number == 2 ? std::nullopt : std::optional(milliseconds(0));
         },
         Expect::kBlockFails, 2},
        {"every reply 120 ms late, all accepted",
         [](int, int) -> std::optional<milliseconds> { return milliseconds(120); },
         Expect::kSuccess, 0},
        {"every first copy 250 ms late, all accepted",
         [](int, int copy) -> std::optional<milliseconds> {
             return milliseconds(copy == 1 ? 250 : 0);
         },
         Expect::kSuccess, 0},
        {"block 3's first copy 300 ms late, all accepted",
         [&](int number, int copy) -> std::optional<milliseconds> {
             return late(number, copy, 3, 300);
         },
         Expect::kSuccess, 0},
    };
    const CDownloadPlan plan = TwoRuns();
    for (const Case& c : cases) {
        for (const Order order : {Order::kInOrder, Order::kAsDue}) {
            SCOPED_TRACE(std::string(c.name) +
                         (order == Order::kInOrder ? ", in order" : ", each when due"));
            LateBoard board(plan, order, c.answer);
            RecordingUserInterface ui;
            CTransfer transfer(board, ui);
            const TransferOutcome outcome =
                transfer.Run("COM1", 115200, [&] { return std::optional(plan); });
            // Never a success the board does not back.
            if (outcome.Succeeded()) {
                EXPECT_EQ(board.accepted.size(), plan.Blocks().size());
            }
            if (c.expect == Expect::kSuccess) {
                EXPECT_EQ(outcome.end, TransferEnd::kSuccess);
                continue;
            }
            EXPECT_EQ(outcome.end, TransferEnd::kBlockFailed);
            if (outcome.end != TransferEnd::kBlockFailed) {
                continue;
            }
            EXPECT_EQ(outcome.blockIndex, c.failedBlock - 1);
            EXPECT_EQ(outcome.transmissions, kTransmissionLimit);
            const OutcomeMessages messages =
                COutcomeTable::Describe(outcome, FakePortProblemWording());
            EXPECT_NE(messages.reason.find("accepted none of 17 transmissions"), std::string::npos)
                << messages.reason;
        }
    }
}

// A reply later than the late-reply limit is given up on as lost; when it comes after all, before
// a later block goes out, it answers nothing the download still waits for, and the download
// stops, saying that the replies no longer match.
TEST(LateReplies, AReplyLaterThanTheLimitStopsTheDownloadAsNoLongerMatching) {
    const CDownloadPlan plan = TwoRuns();
    // Block 2's first copy is answered only just before block 4 goes out, long past the limit;
    // its second copy at once.
    LateBoard board(plan, Order::kAsDue, [](int number, int copy) -> std::optional<milliseconds> {
        if (number == 2 && copy == 1) {
            return std::nullopt;
        }
        return milliseconds(0);
    });
    board.lateArrivalBefore = 4;
    RecordingUserInterface ui;
    CTransfer transfer(board, ui);
    const TransferOutcome outcome =
        transfer.Run("COM1", 115200, [&] { return std::optional(plan); });
    ASSERT_EQ(outcome.end, TransferEnd::kBlockFailed);
    EXPECT_EQ(outcome.blockIndex, 3);
    EXPECT_EQ(outcome.lostReplies, 1);
    ASSERT_TRUE(outcome.unaskedReply);
    EXPECT_EQ(*outcome.unaskedReply, kAcknowledgeByte);
    const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
    ASSERT_TRUE(messages.box);
    EXPECT_EQ(messages.box->text, "Data trasmission failed.");
    EXPECT_EQ(messages.reason,
              "a late reply (55) came before the data block 0040-007F was sent, after the "
              "download had given up waiting for it: the target's replies no longer match the "
              "blocks sent, so the download stopped rather than take them for later blocks. "
              "Press reset on the board and download again.");
    EXPECT_EQ(board.closes, 1);
}

}  // namespace
