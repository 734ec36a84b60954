// Whole downloads over a pseudo-terminal: the real serial port, the download sequence and the
// simulated board, checking the bytes that arrived on the board's side of the line. Where the
// board answers at once, a reply may still come later than the loader's wait on a busy machine
// and the block go out again, as the protocol allows: those checks take the dialogue with such
// resends (DialogueMatch). Where a fault keeps the board silent, the test sets the timing and the
// exact stream is checked.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "download/hex_image.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_user_interface.h"
#include "serial/serial_port.h"
#include "session/download_sequence.h"
#include "support/dialogue_match.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using hexfixture::Final;
using hexfixture::Header;
using hexfixture::OpenDescriptors;
using hexfixture::Record;
using hexfixture::TempDir;

Bytes DataBlock(const Bytes& payload) {
    Bytes d = {0x02, 0x40};
    d.insert(d.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0;
    for (auto b : d) {
        sum ^= b;
    }
    d.push_back(sum);
    return d;
}

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The board answers the sync byte at once, but on a busy machine the answer may still come later
// than the loader's 100 ms, and that download ends as a silent board without a byte more on the
// line: such a download is tried again on a fresh board, this many times in all.
constexpr int kAttempts = 5;

// One board and the loader's side: the port, the image, the blocks and the sequence.
struct Line {
    TempDir dir;
    std::string capture = dir.File("wire.bin");
    SimProcess sim;
    RecordingUserInterface ui;
    CSerialPort port;
    CHexImage image;
    FakePortProblemWording wording;
    CDownloadSequence sequence{port, image, ui, wording};

    explicit Line(std::vector<std::string> options)
        : sim(Z417_SIM_PATH, WithDefaults(std::move(options), capture)) {}

    static std::vector<std::string> WithDefaults(std::vector<std::string> options,
                                                 const std::string& capture) {
        options.insert(options.end(), {"--capture", capture, "--idle-timeout", "20"});
        return options;
    }

    DownloadEnd Download(std::string path, std::int32_t destination = 2) {
        return sequence.OnDownload(sim.Device(), 19200, destination, path, 64).end;
    }
    Bytes Wire() const { return hexfixture::ReadBytes(capture); }
};

TEST(DownloadOverPty, BytesOnTheWireMatchTheDialogue) {
    Bytes single = {0x12};
    single.insert(single.end(), 63, 0xFF);
    Bytes lastRun = {0x33};
    lastRun.insert(lastRun.end(), 63, 0xFF);
    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::int32_t destination;
        Bytes wire;
        const char* summary;  // after "dialogue complete: N blocks accepted, "
    };
    const std::vector<Case> cases = {
        {"single byte at 0000",
         {Record(0x0000, {0x12})},
         2,
         Concat({{0x80}, Header(0x0000), DataBlock(single), Final(2)}),
         "mode 2, written 0000-003F"},
        {"empty image", {}, 2, Concat({{0x80}, Final(2)}), "mode 2, written none"},
        {"run from 1FFF",
         {Record(0x1FFF, {0x33})},
         2,
         Concat({{0x80}, Header(0x1FFF), DataBlock(lastRun), Final(2)}),
         "mode 2, written 1FFF-203E"},
        {"destination code 7", {}, 7, Concat({{0x80}, Final(7)}), "mode 7, written none"},
    };
    for (const auto& c : cases) {
        auto records = c.records;
        records.push_back(hexfixture::kEndRecord);
        std::unique_ptr<Line> fresh;
        DownloadEnd end = DownloadEnd::kNoAnswer;
        for (int attempt = 0; attempt < kAttempts && end == DownloadEnd::kNoAnswer; ++attempt) {
            fresh = std::make_unique<Line>(std::vector<std::string>{"--once"});
            ASSERT_FALSE(fresh->sim.Device().empty());
            end = fresh->Download(fresh->dir.WriteHex("p.hex", records), c.destination);
        }
        Line& line = *fresh;
        EXPECT_EQ(end, DownloadEnd::kSuccess) << c.name;
        const std::string summary = line.sim.ReadLine(3000);
        const DialogueMatch match(line.Wire(), c.wire);
        EXPECT_EQ(match.Problem(), "") << c.name;
        EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(), c.summary, true),
                  "")
            << c.name;
        EXPECT_TRUE(line.ui.boxes.empty()) << c.name;
    }
}

TEST(DownloadOverPty, EepromDestinationProgramsTheBoardsEeprom) {
    TempDir out;
    const std::string eeprom = out.File("eeprom.bin");
    std::unique_ptr<Line> fresh;
    DownloadEnd end = DownloadEnd::kNoAnswer;
    for (int attempt = 0; attempt < kAttempts && end == DownloadEnd::kNoAnswer; ++attempt) {
        fresh = std::make_unique<Line>(std::vector<std::string>{"--once", "--eeprom", eeprom});
        const std::string path = fresh->dir.WriteHex(
            "p.hex",
            {Record(0x0000, {0xA1, 0xB2}), Record(0x1FF7, {0x77, 0x88}), hexfixture::kEndRecord});
        end = fresh->Download(path, 1);
    }
    Line& line = *fresh;
    ASSERT_EQ(end, DownloadEnd::kSuccess);
    const std::string summary = line.sim.ReadLine(3000);
    // The program's two runs, then the routine's four, in order, then the final header 1.
    Bytes run0 = {0xA1, 0xB2};
    run0.insert(run0.end(), 62, 0xFF);
    Bytes run1 = {0x77, 0x88};
    run1.insert(run1.end(), 62, 0xFF);
    std::vector<Bytes> dialogue = {
        {0x80}, Header(0x0000), DataBlock(run0), Header(0x1FF7), DataBlock(run1)};
    for (int k = 0; k < 4; ++k) {
        dialogue.push_back(Header(kEepromRoutineAddress + 64 * k));
        dialogue.push_back(DataBlock(
            Bytes(kEepromRoutine.begin() + 64 * k, kEepromRoutine.begin() + 64 * k + 64)));
    }
    dialogue.push_back(Final(1));
    const DialogueMatch match(line.Wire(), Concat(dialogue));
    EXPECT_EQ(match.Problem(), "");
    EXPECT_EQ(DialogueMatch::SummaryProblem(
                  summary, match.AcceptedBlocks(),
                  "mode 1, written 0000-003F,1FF7-2036,FF00-FFFF, EEPROM programmed", true),
              "");
    const Bytes contents = hexfixture::ReadBytes(eeprom);
    ASSERT_EQ(contents.size(), 8192u);
    EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 8),
              (Bytes{0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    EXPECT_EQ(contents[8], 0xA1);
    EXPECT_EQ(contents[9], 0xB2);
    EXPECT_EQ(contents[8191], 0x77);  // RAM 1FF7; 1FF8 and above never reach the EEPROM
}

// Each way a download can end on a real line, with its message and the line left closed.
TEST(DownloadOverPty, EveryEndingOnARealLine) {
    const std::string kTimeout =
        "Timeout on getting Response. Please press reset on hardware \nand ensure that you have "
        "connected the hardware. Check setup.";
    const Bytes header0 = Header(0x0000);
    struct Case {
        const char* name;
        std::vector<std::string> simOptions;
        bool holdPort;
        bool withFile;
        DownloadEnd end;
        std::string text;  // empty: no message box
        std::function<void(const Bytes&)> checkWire;
        int maxMs;
    };
    // The sync byte, then the first header as often as it went out; with whole, nothing after.
    auto startsWithSyncThenHeaders = [header0](int headers, bool whole) {
        return [header0, headers, whole](const Bytes& wire) {
            Bytes expected = {0x80};
            for (int i = 0; i < headers; ++i) {
                expected.insert(expected.end(), header0.begin(), header0.end());
            }
            ASSERT_GE(wire.size(), expected.size());
            EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(expected.size())),
                      expected);
            if (whole) {
                EXPECT_EQ(wire.size(), expected.size());
            }
        };
    };
    const std::vector<Case> cases = {
        {"port held by another",
         {},
         true,
         true,
         DownloadEnd::kOpenFailed,
         "Cannot open Communication Port.\nPort probably occupied. Watch out for other "
         "applications.",
         [](const Bytes& wire) { EXPECT_TRUE(wire.empty()); },
         1000},
        {"silent target",
         {"--silent"},
         false,
         true,
         DownloadEnd::kNoAnswer,
         kTimeout,
         [](const Bytes& wire) { EXPECT_EQ(wire, Bytes{0x80}); },
         1000},
        {"wrong acknowledge",
         {"--wrong-ack", "0x54"},
         false,
         true,
         DownloadEnd::kWrongAcknowledge,
         "Wrong acknowledge byte received.",
         [](const Bytes& wire) { EXPECT_EQ(wire, Bytes{0x80}); },
         1000},
        {"a stray byte is drained first",
         {"--stray", "0x00"},
         false,
         true,
         DownloadEnd::kSuccess,
         "",
         nullptr,
         3000},
        {"every byte waiting before the download is taken away",
         {"--stray", "0x00", "--stray", "0x65", "--stray", "0x6C"},
         false,
         true,
         DownloadEnd::kSuccess,
         "",
         nullptr,
         3000},
        {"no file chosen",
         {},
         false,
         false,
         DownloadEnd::kNoFile,
         "",
         [](const Bytes& wire) { EXPECT_EQ(wire, Bytes{0x80}); },
         1000},
        {"block never accepted",
         {"--stop-after", "0"},
         false,
         true,
         DownloadEnd::kBlockFailed,
         "Data trasmission failed.",
         startsWithSyncThenHeaders(17, true),
         4000},
        {"block accepted on the 17th transmission",
         {"--ignore-block", "1:16"},
         false,
         true,
         DownloadEnd::kSuccess,
         "",
         startsWithSyncThenHeaders(17, false),
         4000},
        {"hang-up in mid-block",
         {"--hangup-after-bytes", "40"},
         false,
         true,
         DownloadEnd::kBlockFailed,
         "Data trasmission failed.",
         nullptr,
         4000},
    };
    const std::size_t descriptorsBefore = OpenDescriptors();
    for (const auto& c : cases) {
        Line line(c.simOptions);
        ASSERT_FALSE(line.sim.Device().empty()) << c.name;
        CSerialPort holder;
        if (c.holdPort) {
            ASSERT_TRUE(holder.Open(line.sim.Device()).Ok());
        }
        const std::string path =
            c.withFile
                ? line.dir.WriteHex("p.hex", {Record(0x0000, {0x12}), hexfixture::kEndRecord})
                : std::string();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(line.Download(path), c.end) << c.name;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        // A bound for a download that never ends, not for the machine's speed: how soon each
        // ending comes is shown by what went onto the wire (each transmission waits its reply
        // time), so a loaded machine may take several times the quiet figure.
        EXPECT_LT(ms, 10 * c.maxMs) << c.name;
        if (c.text.empty()) {
            EXPECT_TRUE(line.ui.boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(line.ui.boxes.size(), 1u) << c.name;
            EXPECT_EQ(line.ui.boxes[0].text, c.text) << c.name;
        }
        EXPECT_FALSE(line.port.IsOpen()) << c.name;
        EXPECT_FALSE(line.ui.progressVisible) << c.name;
        if (c.checkWire) {
            line.sim.ReadLine(300);  // let the board finish writing its capture
            c.checkWire(line.Wire());
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(DownloadOverPty, SilentTargetIsReportedAfterAboutTwoReplyTimes) {
    Line line({"--silent"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Download(line.dir.WriteHex("p.hex", {hexfixture::kEndRecord})),
              DownloadEnd::kNoAnswer);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The stray-byte read and the wait for the answer, 100 ms each; the upper bound is for a
    // wait that never ends, with room for a loaded machine.
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 10000);
}

TEST(DownloadOverPty, TwoDownloadsInARowOnOnePortObject) {
    Line line({});
    const std::string first =
        line.dir.WriteHex("a.hex", {Record(0x0000, {0x12}), hexfixture::kEndRecord});
    const std::string second =
        line.dir.WriteHex("b.hex", {Record(0x0100, {0x34}), hexfixture::kEndRecord});
    // At least three blocks each: a late reply may have made a block go twice.
    ASSERT_EQ(line.Download(first), DownloadEnd::kSuccess);
    EXPECT_EQ(
        DialogueMatch::SummaryProblem(line.sim.ReadLine(3000), 3, "mode 2, written 0000-003F"), "");
    ASSERT_EQ(line.Download(second), DownloadEnd::kSuccess);
    EXPECT_EQ(
        DialogueMatch::SummaryProblem(line.sim.ReadLine(3000), 3, "mode 2, written 0100-013F"), "");
}

// The board's output lines up to the one that starts with prefix; false when none comes in time.
bool AwaitLine(SimProcess& sim, const std::string& prefix) {
    for (;;) {
        const std::string line = sim.ReadLine(10000);
        if (line.empty()) {
            return false;
        }
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
}

TEST(DownloadOverPty, FiveDownloadsInARowToABoardWhoseProgramTalks) {
    // The board runs each program it receives; hello greets on the line while the loader is
    // away, and its greeting waits in the receive queue for the next download.
    Line line({"--run", "--echo-output"});
    ASSERT_FALSE(line.sim.Device().empty());
    const std::string hello = std::string(Z417_SOURCE_DIR) + "/examples/hello.hex";
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(line.Download(hello), DownloadEnd::kSuccess);
        EXPECT_TRUE(line.ui.boxes.empty());
        // The board shows the greeting's last line once the line holds all of it.
        ASSERT_TRUE(AwaitLine(line.sim, "program: Type something; it comes back."));
    }
}

TEST(DownloadOverPty, AnExtraReplyStopsTheDownloadAndNothingIsEchoedBack) {
    // An extra byte after the sync byte's answer would shift every reply by one, up to a final
    // header taken as accepted on an earlier block's answer: the download stops before the
    // first block instead. The board's line echoes, as a freshly plugged adapter's does, once
    // its settings are back: nothing the board sent may come back to it.
    Line line({"--sync-extra", "0x55", "--line-echoes"});
    ASSERT_FALSE(line.sim.Device().empty());
    const std::string path =
        line.dir.WriteHex("p.hex", {Record(0x0000, {0x12}), hexfixture::kEndRecord});
    constexpr int kRuns = 3;
    for (int run = 1; run <= kRuns; ++run) {
        ASSERT_EQ(line.Download(path), DownloadEnd::kWrongAcknowledge) << run;
        ASSERT_EQ(line.ui.boxes.size(), static_cast<std::size_t>(run));
        EXPECT_EQ(line.ui.boxes.back().text, "Wrong acknowledge byte received.");
    }
    // Each download's sync byte, and between and after them nothing: a byte echoed when a
    // download closed would stand after its sync byte.
    EXPECT_EQ(line.Wire(), Bytes(kRuns, 0x80));
}

}  // namespace
