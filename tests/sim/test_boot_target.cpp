#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "sim/boot_target.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::uint8_t kBlockSize = 64;

Bytes Header(int address) {
    CBootBlock block;
    block.BuildHeader(address, kBlockSize + 1);
    return Bytes(block.m_buffer, block.m_buffer + kHeaderLength);
}

Bytes Data(const Bytes& payload) {
    CBootBlock block;
    block.BuildHeader(0, kBlockSize + 1);
    block.BuildData(kBlockSize, payload.data());
    return Bytes(block.m_buffer, block.m_buffer + kBlockSize + kDataBlockOverhead);
}

Bytes Final(std::uint8_t mode) {
    CBootBlock block;
    block.BuildFinal(mode);
    return Bytes(block.m_buffer, block.m_buffer + kHeaderLength);
}

Bytes Payload(std::uint8_t first) {
    Bytes payload(kBlockSize);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(first + i);
    }
    return payload;
}

// Plays the host on an unpaced line: each Send arrives 1 ms after the one before (the host
// sends on as soon as it has its reply); After() adds idle line time, as the host's 100 ms reply
// wait does before it resends.
class Host {
public:
    Host() = default;
    explicit Host(CBootTarget::Options options) : target(std::move(options)) {}

    Bytes Send(const Bytes& bytes) {
        m_time += 1ms;
        Bytes replies;
        for (const std::uint8_t byte : bytes) {
            const CBootTarget::Reaction reaction = target.Receive(byte, m_time);
            if (reaction.reply) {
                replies.push_back(*reaction.reply);
            }
            hungUp = hungUp || reaction.hangUp;
        }
        return replies;
    }
    Host& After(std::chrono::milliseconds idle) {
        m_time += idle;
        return *this;
    }
    // Sends one run of the image: header and data block, and returns both replies.
    Bytes SendRun(int address, const Bytes& payload) {
        Bytes replies = Send(Header(address));
        const Bytes data = Send(Data(payload));
        replies.insert(replies.end(), data.begin(), data.end());
        return replies;
    }

    CBootTarget target;
    bool hungUp = false;

private:
    CBootTarget::Nanoseconds m_time{0};
};

const Bytes kAck{kAcknowledgeByte};
const Bytes kSilence{};

TEST(BootTarget, IgnoresEverythingBeforeTheSyncByteThenAnswersIt) {
    Host host;
    EXPECT_EQ(host.Send({0x13, 0x55, 0x00, 0x02, 0xFF}), kSilence);
    EXPECT_EQ(host.Send(Header(0)), kSilence);
    EXPECT_FALSE(host.target.InDialogue());
    EXPECT_EQ(host.Send({kSyncByte}), kAck);
    EXPECT_TRUE(host.target.InDialogue());
}

TEST(BootTarget, HeaderAndDataBlockWriteThePayloadToRam) {
    Host host;
    host.Send({kSyncByte});
    EXPECT_EQ(host.SendRun(0x1234, Payload(0x10)), Bytes({0x55, 0x55}));

    const auto& ram = host.target.Ram();
    EXPECT_EQ(ram[0x1233], CBootTarget::kRamFill);
    EXPECT_EQ(ram[0x1234], 0x10);
    EXPECT_EQ(ram[0x1273], 0x4F);
    EXPECT_EQ(ram[0x1274], CBootTarget::kRamFill);
    EXPECT_EQ(host.target.AcceptedBlocks(), 2u);
    using Range = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(host.target.WrittenRanges(), std::vector<Range>({{0x1234, 0x1273}}));
}

TEST(BootTarget, WrittenRangesAreMergedAndAWrapStaysInsideRam) {
    Host host;
    host.Send({kSyncByte});
    host.SendRun(0x0000, Payload(0));
    host.SendRun(0x0040, Payload(0));
    host.SendRun(0x0100, Payload(0));
    host.SendRun(0xFFE0, Payload(0xA0));  // 32 bytes at FFE0-FFFF, 32 at 0000-001F
    using Range = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(host.target.WrittenRanges(),
              std::vector<Range>({{0x0000, 0x007F}, {0x0100, 0x013F}, {0xFFE0, 0xFFFF}}));
    EXPECT_EQ(host.target.Ram()[0xFFFF], 0xBF);
    EXPECT_EQ(host.target.Ram()[0x0000], 0xC0);
}

Bytes WithByte(Bytes block, std::size_t index, std::uint8_t value) {
    block[index] = value;
    return block;
}

Bytes Truncated(Bytes block, std::size_t size) {
    block.resize(size);
    return block;
}

struct MalformedCase {
    const char* name;
    bool afterHeader;  // a header has been accepted before the bad block
    Bytes bad;
};

// The bad block gets silence; after the host's reply wait the board takes the next good block.
TEST(BootTarget, MalformedBlocksGetSilenceAndTheNextGoodBlockIsAccepted) {
    const Bytes data = Data(Payload(0x20));
    const std::vector<MalformedCase> cases = {
        {"header with a wrong checksum", false, WithByte(Header(0x0100), 7, 0x00)},
        {"data block with a wrong checksum", true, WithByte(data, 66, data[66] ^ 0x01)},
        {"data block with a changed payload byte", true, WithByte(data, 30, data[30] ^ 0x80)},
        {"block of an unknown type", true, WithByte(data, 0, 0x01)},
        {"data block shorter than announced", true, Truncated(data, 66)},
        {"header cut short", false, Truncated(Header(0x0100), 5)},
        {"data block without a header", false, data},
        {"header announcing a 2-byte data block",
         false,
         {0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.Send({kSyncByte});
        if (c.afterHeader) {
            ASSERT_EQ(host.Send(Header(0x0100)), kAck);
        }
        EXPECT_EQ(host.Send(c.bad), kSilence);
        host.After(100ms);
        if (c.afterHeader) {
            EXPECT_EQ(host.Send(data), kAck);
        } else {
            EXPECT_EQ(host.SendRun(0x0100, Payload(0x20)), Bytes({0x55, 0x55}));
        }
        EXPECT_EQ(host.target.Ram()[0x0100], 0x20);
        EXPECT_EQ(host.target.Ram()[0x0101], 0x21);
    }
}

TEST(BootTarget, ALongerDataBlockIsNotAccepted) {
    Host host;
    host.Send({kSyncByte});
    host.Send(Header(0x0000));
    Bytes longer = Data(Payload(0));
    longer.insert(longer.begin() + 2, 0x77);  // one payload byte too many
    EXPECT_EQ(host.Send(longer), kSilence);
    EXPECT_EQ(host.target.AcceptedBlocks(), 1u);
}

TEST(BootTarget, ResentBlocksAreAcceptedAgain) {
    Host host;
    host.Send({kSyncByte});
    EXPECT_EQ(host.Send(Header(0x0200)), kAck);
    EXPECT_EQ(host.After(100ms).Send(Header(0x0200)), kAck);
    EXPECT_EQ(host.Send(Data(Payload(0x30))), kAck);
    EXPECT_EQ(host.After(100ms).Send(Data(Payload(0x30))), kAck);
    EXPECT_EQ(host.target.AcceptedBlocks(), 4u);
    EXPECT_EQ(host.target.Ram()[0x0200], 0x30);
    EXPECT_EQ(host.target.WrittenRanges().size(), 1u);
}

TEST(BootTarget, FinalHeaderEndsTheDialogueWithItsModeByte) {
    struct Case {
        const char* name;
        Bytes final;
        std::uint8_t mode;
    };
    const std::vector<Case> cases = {
        {"SRAM", Final(2), 2},
        {"EEPROM", Final(1), 1},
        {"another destination code", Final(0x37), 0x37},
        {"mode 0 with length 0", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"mode byte with address fields", {0x00, 0x02, 0x12, 0x34, 0x43, 0, 0, 0x67}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.Send({kSyncByte});
        host.SendRun(0x0000, Payload(1));
        EXPECT_EQ(host.Send(c.final), kAck);
        EXPECT_FALSE(host.target.InDialogue());
        EXPECT_EQ(host.target.Mode(), c.mode);
        EXPECT_EQ(host.target.AcceptedBlocks(), 3u);
        // Nothing more is taken until the next sync byte, which starts afresh.
        EXPECT_EQ(host.Send(Header(0x0040)), kSilence);
        EXPECT_EQ(host.After(100ms).Send({kSyncByte}), kAck);
        EXPECT_EQ(host.target.AcceptedBlocks(), 0u);
        EXPECT_TRUE(host.target.WrittenRanges().empty());
    }
}

TEST(BootTarget, ASyncByteWhereABlockWouldStartBeginsANewDialogue) {
    Host host;
    host.Send({kSyncByte});
    host.SendRun(0x0000, Payload(5));
    EXPECT_EQ(host.After(200ms).Send({kSyncByte}), kAck);
    EXPECT_EQ(host.target.AcceptedBlocks(), 0u);
    EXPECT_EQ(host.target.Ram()[0x0000], CBootTarget::kRamFill);
}

// A reset (the host opening the line, or one from outside) puts the bootstrap loader back to
// waiting for the sync byte, wherever the dialogue stood: half a block, or a header whose data
// block has not come yet.
TEST(BootTarget, AResetWaitsForTheSyncByteAgain) {
    const Bytes data = Data(Payload(5));
    for (const std::size_t sentOfData : {std::size_t{0}, std::size_t{10}}) {
        SCOPED_TRACE(sentOfData);
        Host host;
        host.Send({kSyncByte});
        EXPECT_EQ(host.Send(Header(0x0000)), kAck);
        host.Send(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sentOfData)));
        host.target.Reset();
        EXPECT_FALSE(host.target.InDialogue());
        // The data block's rest, or all of it: nothing the board takes without a sync byte.
        EXPECT_EQ(
            host.Send(Bytes(data.begin() + static_cast<std::ptrdiff_t>(sentOfData), data.end())),
            Bytes{});
        EXPECT_EQ(host.After(200ms).Send(data), Bytes{});
        EXPECT_EQ(host.target.Ram()[0x0000], CBootTarget::kRamFill);
        EXPECT_EQ(host.Send({kSyncByte}), kAck);
        EXPECT_EQ(host.SendRun(0x0000, Payload(7)), (Bytes{kAcknowledgeByte, kAcknowledgeByte}));
        EXPECT_EQ(host.target.Ram()[0x0000], 7);
    }
}

// The whole EEPROM download: the program, the routine's four runs at FF00, the final header 1.
Host EepromDownload(std::uint8_t changedRoutineByte) {
    Host host;
    host.Send({kSyncByte});
    for (int address = 0; address < 0x2000; address += kBlockSize) {
        host.SendRun(address, Payload(static_cast<std::uint8_t>(address / kBlockSize)));
    }
    Bytes routine(kEepromRoutine.begin(), kEepromRoutine.end());
    routine[0x40] ^= changedRoutineByte;
    for (std::size_t n = 0; n < routine.size(); n += kBlockSize) {
        host.SendRun(kEepromRoutineAddress + static_cast<int>(n),
                     Bytes(routine.begin() + static_cast<std::ptrdiff_t>(n),
                           routine.begin() + static_cast<std::ptrdiff_t>(n + kBlockSize)));
    }
    host.Send(Final(1));
    return host;
}

TEST(BootTarget, EepromHoldsTheMarkerThenRamUpTo1FF7) {
    const Host host = EepromDownload(0x00);
    EXPECT_EQ(host.target.Mode(), 1);
    EXPECT_TRUE(host.target.RoutinePresent());
    const auto eeprom = host.target.EepromContents();
    ASSERT_TRUE(eeprom.has_value());
    ASSERT_EQ(eeprom->size(), 8192u);
    EXPECT_EQ(Bytes(eeprom->begin(), eeprom->begin() + 8),
              Bytes({0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    const auto& ram = host.target.Ram();
    EXPECT_TRUE(std::equal(eeprom->begin() + 8, eeprom->end(), ram.begin()));
    EXPECT_EQ(eeprom->back(), ram[0x1FF7]);
}

TEST(BootTarget, NoEepromWithoutTheExactRoutine) {
    const Host host = EepromDownload(0x01);
    EXPECT_EQ(host.target.Mode(), 1);
    EXPECT_FALSE(host.target.RoutinePresent());
    EXPECT_FALSE(host.target.EepromContents().has_value());
}

TEST(BootTarget, IgnoredBlockIsAnsweredAfterItsFirstKTransmissions) {
    CBootTarget::Options options;
    options.ignoredBlocks[2] = 20;  // the first data block
    Host host(options);
    host.Send({kSyncByte});
    EXPECT_EQ(host.Send(Header(0x0000)), kAck);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(host.After(100ms).Send(Data(Payload(9))), kSilence) << "transmission " << i;
    }
    EXPECT_EQ(host.target.Ram()[0x0000], CBootTarget::kRamFill);
    EXPECT_EQ(host.After(100ms).Send(Data(Payload(9))), kAck);
    EXPECT_EQ(host.target.Ram()[0x0000], 9);
    EXPECT_EQ(host.Send(Final(2)), kAck);
}

// What the board numbers and delays: each well-formed block of a two-run download, a resend
// counted as the same block's next copy, and the reply's delay or its refusal.
TEST(BootTarget, LateAndRefusedAnswersFollowTheBlocksNumberAndCopy) {
    struct Sent {
        Bytes block;
        unsigned number;
        unsigned copy;
        std::optional<std::chrono::milliseconds> delay;  // none: refused
    };
    struct Case {
        const char* name;
        CBootTarget::Options options;
        std::vector<Sent> sent;
    };
    const Bytes h1 = Header(0x0000), d1 = Data(Payload(1)), h2 = Header(0x0040),
                d2 = Data(Payload(1)), fin = Final(2);
    CBootTarget::Options lateThird;
    lateThird.lateFirstCopy[3] = 250ms;
    CBootTarget::Options lateFirsts;
    lateFirsts.lateFirstCopies = 150ms;
    lateFirsts.lateReplies = 120ms;
    CBootTarget::Options refuseHeader;
    refuseHeader.refusedBlocks = {3};
    CBootTarget::Options refuseFinal;
    refuseFinal.refuseFinal = true;
    const std::vector<Case> cases = {
        {"one block's first copy",
         lateThird,
         {{h1, 1, 1, 0ms}, {d1, 2, 1, 0ms}, {h2, 3, 1, 250ms}, {h2, 3, 2, 0ms}, {d2, 4, 1, 0ms}}},
        {"every first copy and every reply, the longest",
         lateFirsts,
         {{h1, 1, 1, 150ms}, {h1, 1, 2, 120ms}, {d1, 2, 1, 150ms}, {fin, 3, 1, 150ms}}},
        {"a refused header and the data block after it; equal data blocks are two blocks",
         refuseHeader,
         {{h1, 1, 1, 0ms},
          {d1, 2, 1, 0ms},
          {h2, 3, 1, std::nullopt},
          {h2, 3, 2, std::nullopt},
          {d2, 4, 1, std::nullopt},
          {fin, 5, 1, 0ms}}},
        {"the final header", refuseFinal, {{h1, 1, 1, 0ms}, {fin, 2, 1, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBootTarget target(c.options);
        CBootTarget::Nanoseconds time = 0ms;
        ASSERT_TRUE(target.Receive(kSyncByte, time).reply.has_value());
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            SCOPED_TRACE(i);
            const Sent& sent = c.sent[i];
            time += 100ms;
            CBootTarget::Reaction reaction;
            for (const std::uint8_t byte : sent.block) {
                reaction = target.Receive(byte, time);
            }
            EXPECT_EQ(reaction.block, sent.number);
            EXPECT_EQ(reaction.copy, sent.copy);
            EXPECT_EQ(reaction.reply.has_value(), sent.delay.has_value());
            if (sent.delay) {
                EXPECT_EQ(reaction.delay, *sent.delay);
            }
        }
        if (c.options.refusedBlocks.count(3) > 0) {
            EXPECT_EQ(target.Ram()[0x0040], CBootTarget::kRamFill);
            EXPECT_EQ(target.Ram()[0x0000], 1);
        }
    }
}

TEST(BootTarget, StopAfterAnswersNothingMoreUntilANewSync) {
    CBootTarget::Options options;
    options.stopAfter = 2;
    Host host(options);
    host.Send({kSyncByte});
    EXPECT_EQ(host.SendRun(0x0000, Payload(0)), Bytes({0x55, 0x55}));
    EXPECT_EQ(host.Send(Header(0x0040)), kSilence);
    EXPECT_EQ(host.After(100ms).Send(Header(0x0040)), kSilence);
    EXPECT_EQ(host.After(100ms).Send({kSyncByte}), kAck);
    EXPECT_EQ(host.Send(Header(0x0040)), kAck);
}

TEST(BootTarget, SyncFaults) {
    CBootTarget::Options wrong;
    wrong.syncReply = 0x13;
    EXPECT_EQ(Host(wrong).Send({kSyncByte}), Bytes({0x13}));

    CBootTarget::Options silent;
    silent.silent = true;
    Host host(silent);
    EXPECT_EQ(host.Send({kSyncByte}), kSilence);
    EXPECT_EQ(host.SendRun(0, Payload(0)), kSilence);
    EXPECT_EQ(host.Send(Final(2)), kSilence);
}

TEST(BootTarget, HangUpAfterBlocksComesWithTheLastReply) {
    CBootTarget::Options options;
    options.hangUpAfter = 2;
    Host host(options);
    host.Send({kSyncByte});
    EXPECT_EQ(host.Send(Header(0)), kAck);
    EXPECT_FALSE(host.hungUp);
    EXPECT_EQ(host.Send(Data(Payload(0))), kAck);
    EXPECT_TRUE(host.hungUp);
    EXPECT_EQ(host.After(500ms).Send({kSyncByte}), kSilence);
}

TEST(BootTarget, HangUpAfterBytesCutsABlock) {
    CBootTarget::Options options;
    options.hangUpAfterBytes = 1 + 8 + 10;  // sync, header, 10 bytes of the data block
    Host host(options);
    host.Send({kSyncByte});
    host.Send(Header(0));
    EXPECT_EQ(host.Send(Data(Payload(0))), kSilence);
    EXPECT_TRUE(host.hungUp);
    EXPECT_EQ(host.target.AcceptedBlocks(), 1u);
}

TEST(BootTarget, APauseDropsAPartialBlockButBytesInStepDoNot) {
    const Bytes header = Header(0x0300);
    {
        SCOPED_TRACE("lost bytes: the rest of the header after a pause starts nothing");
        Host host;
        host.Send({kSyncByte});
        EXPECT_EQ(host.Send(Truncated(header, 4)), kSilence);
        EXPECT_EQ(host.After(25ms).Send(header), kAck);
    }
    {
        SCOPED_TRACE("a short gap inside a block");
        Host host;
        host.Send({kSyncByte});
        host.Send(Truncated(header, 4));
        EXPECT_EQ(host.After(15ms).Send(Bytes(header.begin() + 4, header.end())), kAck);
    }
    {
        SCOPED_TRACE("a slow line: bytes back to back take longer than the pause");
        CBootTarget::Options options;
        options.byteTime = 30ms;
        CBootTarget target(options);
        CBootTarget::Nanoseconds time = 0ms;
        ASSERT_TRUE(target.Receive(kSyncByte, time).reply.has_value());
        std::optional<std::uint8_t> reply;
        for (const std::uint8_t byte : header) {
            time += 30ms;
            reply = target.Receive(byte, time).reply;
        }
        EXPECT_EQ(reply, kAcknowledgeByte);
    }
}

}  // namespace
