// The download sequence against a recording port and a recording user interface: the bytes on
// the wire, the progress it shows, and the message and clean-up order of every ending.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "download/hex_image.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/fake_serial_port.h"
#include "fakes/recording_user_interface.h"
#include "session/download_sequence.h"
#include "support/hex_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kBlockSize = 64;

// A HEX file of the given lines in its own temporary directory.
class HexFile {
public:
    explicit HexFile(const std::vector<std::string>& lines)
        : m_path(m_dir.WriteHex("prog.hex", lines)) {}
    const std::string& Path() const { return m_path; }

private:
    hexfixture::TempDir m_dir;
    std::string m_path;
};

using hexfixture::Final;
using hexfixture::Header;
using hexfixture::Record;
const std::string kEnd = hexfixture::kEndRecord;

// A port, a user interface sharing one event log, and a target that acknowledges everything
// unless told otherwise.
struct Rig {
    RecordingUserInterface ui;
    FakeSerialPort port{&ui.events};
    CHexImage image;
    CBootBlock block;
    FakePortProblemWording wording;
    CDownloadSequence sequence{port, image, ui, wording};
    int ignoreFirst = 0;  // writes (after the sync byte) that get no answer

    Rig() {
        port.onWrite = [this](const Bytes&) {
            if (ignoreFirst > 0 && port.written.size() > 1) {
                --ignoreFirst;
                return;
            }
            port.replies.push_back(kAcknowledgeByte);
        };
    }

    DownloadEnd Run(std::string path, std::int32_t destination = 2) {
        return sequence.OnDownload("COM1", 9600, destination, path, kBlockSize).end;
    }
};

TEST(DownloadSequence, SingleByteAtZeroGivesTheWholeDialogue) {
    HexFile file({Record(0x0000, {0x12}), kEnd});
    Rig rig;
    ASSERT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess);

    Bytes data = {0x02, 0x40, 0x12};
    data.insert(data.end(), 63, 0xFF);
    data.push_back(0xAF);
    const std::vector<Bytes> expected = {{0x80}, Header(0x0000), data, Final(2)};
    EXPECT_EQ(rig.port.written, expected);
    EXPECT_EQ(rig.port.openedName, "COM1");
    EXPECT_EQ(rig.port.configured.baud, 9600u);
    EXPECT_EQ(rig.port.configured.byteSize, 8);
    EXPECT_EQ(rig.port.configured.parityCheck, 0u);
    EXPECT_EQ(rig.port.configured.parity, 0);
    EXPECT_EQ(rig.port.configured.stopBits, 0);
    EXPECT_EQ(rig.port.timeouts, (std::vector<std::uint32_t>{0, 100, 0, 0, 0}));
    // The stray-byte read comes before the sync byte: 1 + sync reply + one per block.
    EXPECT_EQ(rig.port.readCount, 5);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.ui.output, "   Loaded 1 bytes between: 0000 to 0000\n");
    // After success the port is closed first, then the bar hidden.
    ASSERT_GE(rig.ui.events.size(), 2u);
    EXPECT_EQ(rig.ui.events[rig.ui.events.size() - 2], "close");
    EXPECT_EQ(rig.ui.events.back(), "hide");
    EXPECT_EQ(rig.port.releases, 1);
}

TEST(DownloadSequence, EmptyImageSendsOnlyTheFinalHeaderAndCountsEveryAddress) {
    HexFile file({kEnd});
    Rig rig;
    ASSERT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess);
    EXPECT_EQ(rig.port.written, (std::vector<Bytes>{{0x80}, Final(2)}));
    ASSERT_EQ(rig.ui.positions.size(), 8193u);
    for (int a = 0; a < 8192; ++a) {
        ASSERT_EQ(rig.ui.positions[static_cast<std::size_t>(a)], a);
    }
    EXPECT_EQ(rig.ui.positions.back(), 8448);
    EXPECT_EQ(rig.ui.refreshes, 8192);  // no refresh at the final position
}

// Which headers the scan sends for data at given places.
TEST(DownloadSequence, ScanRunsStartAtDataAndCarrySixtyFourBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::vector<int> runStarts;
    };
    const std::vector<Case> cases = {
        {"two runs, the second unaligned",
         {Record(0x0000, {1}), Record(0x0041, {2})},
         {0x0000, 0x0041}},
        {"fill byte inside a run is sent", {Record(0x0010, {0xFF, 0xFF, 0x07})}, {0x0012}},
        {"run from the last scanned address", {Record(0x1FFF, {0x33})}, {0x1FFF}},
        {"data only at 203F and above", {Record(0x203F, {1}), Record(0x8000, {2})}, {}},
        {"a run swallows its next 63 bytes",
         {Record(0x0100, {1}), Record(0x013F, {2}), Record(0x0140, {3})},
         {0x0100, 0x0140}},
    };
    for (const auto& c : cases) {
        auto lines = c.records;
        lines.push_back(kEnd);
        HexFile file(lines);
        Rig rig;
        ASSERT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess) << c.name;
        std::vector<int> starts;
        for (std::size_t i = 1; i + 1 < rig.port.written.size(); i += 2) {
            const Bytes& h = rig.port.written[i];
            starts.push_back(h[2] << 8 | h[3]);
            EXPECT_EQ(h, Header(starts.back())) << c.name;
            EXPECT_EQ(rig.port.written[i + 1].size(), 67u) << c.name;
        }
        EXPECT_EQ(starts, c.runStarts) << c.name;
    }
}

TEST(DownloadSequence, RunAtTheEndOfTheScanCarriesImageBytesUpTo203E) {
    HexFile file({Record(0x1FFF, {0x33}), Record(0x2000, {0x44}), Record(0x203E, {0x55}),
                  Record(0x203F, {0x66}), kEnd});
    Rig rig;
    ASSERT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess);
    ASSERT_EQ(rig.port.written.size(), 4u);
    EXPECT_EQ(rig.port.written[1], (Bytes{0x00, 0x00, 0x1F, 0xFF, 0x43, 0x00, 0x00, 0xA3}));
    const Bytes& data = rig.port.written[2];
    EXPECT_EQ(data[2], 0x33);
    EXPECT_EQ(data[3], 0x44);
    EXPECT_EQ(data[65], 0x55);  // 203E, the last byte a run can reach
}

TEST(DownloadSequence, EepromDestinationSendsTheRoutineAfterTheScan) {
    HexFile file({Record(0x0000, {0x12}), kEnd});
    Rig rig;
    ASSERT_EQ(rig.Run(file.Path(), 1), DownloadEnd::kSuccess);
    const auto& w = rig.port.written;
    ASSERT_EQ(w.size(), 1u + 2u + 8u + 1u);
    const std::uint8_t checksums[4] = {0x81, 0xC9, 0xA7, 0x5A};
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<std::size_t>(3 + 2 * k);
        EXPECT_EQ(w[i], Header(0xFF00 + 64 * k));
        ASSERT_EQ(w[i + 1].size(), 67u);
        EXPECT_TRUE(std::equal(w[i + 1].begin() + 2, w[i + 1].begin() + 66,
                               kEepromRoutine.begin() + 64 * k));
        EXPECT_EQ(w[i + 1][66], checksums[k]);
    }
    EXPECT_EQ(w.back(), Final(1));
    const std::vector<int> tail(rig.ui.positions.end() - 5, rig.ui.positions.end());
    EXPECT_EQ(tail, (std::vector<int>{8192, 8256, 8320, 8384, 8448}));
}

TEST(DownloadSequence, OtherDestinationCodesSendNoRoutineAndTheirLowByte) {
    const std::vector<std::pair<std::int32_t, std::uint8_t>> cases = {
        {2, 2}, {7, 7}, {0x102, 2}, {-1, 0xFF}};
    for (auto [destination, mode] : cases) {
        HexFile file({kEnd});
        Rig rig;
        ASSERT_EQ(rig.Run(file.Path(), destination), DownloadEnd::kSuccess);
        EXPECT_EQ(rig.port.written, (std::vector<Bytes>{{0x80}, Final(mode)})) << destination;
    }
}

TEST(DownloadSequence, FailedWriteEndsTheBlockAtOnceOnlyWhenTheDeviceHasGone) {
    const struct {
        const char* name;
        bool gone;
        int transmissions;
    } cases[] = {
        {"device gone", true, 1},
        {"write failed, device still there", false, kTransmissionLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HexFile file({kEnd});
        Rig rig;
        rig.ignoreFirst = 100;  // nothing written reaches the target
        // EIO: the device has gone; a write time-out: the device is still there.
        rig.port.blockWriteError = c.gone ? EIO : ETIMEDOUT;
        EXPECT_EQ(rig.Run(file.Path()), DownloadEnd::kBlockFailed);
        EXPECT_EQ(static_cast<int>(rig.port.written.size()) - 1, c.transmissions);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].text, "Data trasmission failed.");
        const std::vector<std::string> tail(rig.ui.events.end() - 3, rig.ui.events.end());
        EXPECT_EQ(tail,
                  (std::vector<std::string>{"box:Data trasmission failed.", "close", "hide"}));
        EXPECT_EQ(rig.port.releases, 1);
    }
}

TEST(DownloadSequence, BlockIsSentUntilAcceptedAtMostSeventeenTimes) {
    for (int ignored : {0, 1, 16, 17}) {
        HexFile file({kEnd});
        Rig rig;
        rig.ignoreFirst = ignored;
        const DownloadEnd end = rig.Run(file.Path());
        const int transmissions = static_cast<int>(rig.port.written.size()) - 1;
        if (ignored < 17) {
            EXPECT_EQ(end, DownloadEnd::kSuccess) << ignored;
            EXPECT_EQ(transmissions, ignored + 1) << ignored;
            EXPECT_TRUE(rig.ui.boxes.empty());
        } else {
            EXPECT_EQ(end, DownloadEnd::kBlockFailed);
            EXPECT_EQ(transmissions, 17);
            ASSERT_EQ(rig.ui.boxes.size(), 1u);
            EXPECT_EQ(rig.ui.boxes[0].text, "Data trasmission failed.");
            EXPECT_EQ(rig.ui.boxes[0].caption, "Error");
            EXPECT_EQ(rig.ui.boxes[0].icon, MessageIcon::kWarning);
            // After a failed block the port is closed before the bar is hidden.
            const std::vector<std::string> tail(rig.ui.events.end() - 3, rig.ui.events.end());
            EXPECT_EQ(tail,
                      (std::vector<std::string>{"box:Data trasmission failed.", "close", "hide"}));
            EXPECT_EQ(rig.port.releases, 1);
        }
    }
}

TEST(DownloadSequence, AStrayByteIsTakenAsTheNextReply) {
    HexFile file({kEnd});
    Rig rig;
    rig.port.onWrite = [&rig](const Bytes& block) {
        if (block.size() == 1) {
            rig.port.replies.push_back(kAcknowledgeByte);
            rig.port.replies.push_back(0x00);  // a stray byte after the acknowledge
        } else {
            rig.port.replies.push_back(kAcknowledgeByte);
        }
    };
    ASSERT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess);
    // The stray 0x00 answers the first transmission of the final header, which goes out again.
    EXPECT_EQ(rig.port.written, (std::vector<Bytes>{{0x80}, Final(2), Final(2)}));
}

// Every failing ending: its message, and the order of message, bar and port.
TEST(DownloadSequence, EveryFailureShowsItsMessageAndCleansUpInOrder) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        DownloadEnd end;
        const char* text;
        const char* caption;
        MessageIcon icon;
        std::vector<std::string> tail;  // last events
    };
    const char* kOpen =
        "Cannot open Communication Port.\nPort probably occupied. Watch out for other "
        "applications.";
    const char* kTimeout =
        "Timeout on getting Response. Please press reset on hardware \nand ensure that you have "
        "connected the hardware. Check setup.";
    const std::vector<Case> cases = {
        {"open",
         [](Rig& r) { r.port.failOpen = true; },
         DownloadEnd::kOpenFailed,
         kOpen,
         "Error",
         MessageIcon::kError,
         {"open", std::string("box:") + kOpen, "hide"}},
        {"configure",
         [](Rig& r) { r.port.failConfigure = true; },
         DownloadEnd::kConfigureFailed,
         "Cannot Configure Communication Port",
         "Error",
         MessageIcon::kError,
         {"box:Cannot Configure Communication Port", "hide", "close"}},
        {"timeouts",
         [](Rig& r) { r.port.failTimeouts = true; },
         DownloadEnd::kTimeoutsFailed,
         "Cannot Configure Communication Timeouts",
         "Error",
         MessageIcon::kError,
         {"box:Cannot Configure Communication Timeouts", "hide", "close"}},
        {"sync write",
         [](Rig& r) { r.port.failWriteByte = true; },
         DownloadEnd::kSyncWriteFailed,
         "Cannot Write to Port",
         "Error",
         MessageIcon::kError,
         {"box:Cannot Write to Port", "hide", "close"}},
        {"silent target",
         [](Rig& r) { r.port.onWrite = nullptr; },
         DownloadEnd::kNoAnswer,
         kTimeout,
         "Timeout",
         MessageIcon::kWarning,
         {std::string("box:") + kTimeout, "hide", "close"}},
        {"wrong acknowledge",
         [](Rig& r) { r.port.onWrite = [&r](const Bytes&) { r.port.replies.push_back(0x54); }; },
         DownloadEnd::kWrongAcknowledge,
         "Wrong acknowledge byte received.",
         "Achnowledge",
         MessageIcon::kWarning,
         {"box:Wrong acknowledge byte received.", "hide", "close"}},
    };
    HexFile file({Record(0, {1}), kEnd});
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.Run(file.Path()), c.end) << c.name;
        // The serial port's own box, when its failure has one, comes first and has no owner.
        const bool portBox = c.end == DownloadEnd::kConfigureFailed;
        ASSERT_EQ(rig.ui.boxes.size(), portBox ? 2u : 1u) << c.name;
        if (portBox) {
            EXPECT_EQ(rig.ui.boxes[0].text, "SetCommState Error");
            EXPECT_EQ(rig.ui.boxes[0].caption, "Error");
            EXPECT_EQ(rig.ui.boxes[0].icon, MessageIcon::kError);
            EXPECT_EQ(rig.ui.boxes[0].owner, MessageOwner::kNone);
            // The port's box while the port still holds the device, then the device let go
            // (once), then the download's box while the bar is up.
            const auto configured =
                std::find(rig.ui.events.begin(), rig.ui.events.end(), "configure");
            EXPECT_EQ(std::vector<std::string>(configured, rig.ui.events.end()),
                      (std::vector<std::string>{"configure", "box:SetCommState Error", "close",
                                                "box:Cannot Configure Communication Port", "hide",
                                                "close"}));
            EXPECT_EQ(rig.port.releases, 1);
        }
        const RecordingUserInterface::Box& box = rig.ui.boxes.back();
        EXPECT_EQ(box.text, c.text) << c.name;
        EXPECT_EQ(box.caption, c.caption) << c.name;
        EXPECT_EQ(box.icon, c.icon) << c.name;
        EXPECT_EQ(box.owner, MessageOwner::kMainWindow) << c.name;
        EXPECT_EQ(rig.ui.events.front(), "show") << c.name;
        const std::vector<std::string> tail(rig.ui.events.end() - static_cast<long>(c.tail.size()),
                                            rig.ui.events.end());
        EXPECT_EQ(tail, c.tail) << c.name;
        EXPECT_FALSE(rig.ui.progressVisible) << c.name;
        EXPECT_EQ(rig.port.releases, c.end == DownloadEnd::kOpenFailed ? 0 : 1) << c.name;
        EXPECT_FALSE(rig.port.isOpen) << c.name;
        // The file is read only after the target has answered.
        EXPECT_EQ(rig.ui.output, "") << c.name;
        EXPECT_EQ(rig.image.m_memory[0], 0xFF) << c.name;
    }
}

TEST(DownloadSequence, NoFileEndsAfterTheHandshakeWithoutAMessageOfItsOwn) {
    {
        Rig rig;
        EXPECT_EQ(rig.Run(""), DownloadEnd::kNoFile);
        EXPECT_TRUE(rig.ui.boxes.empty());
        EXPECT_EQ(rig.ui.output, "   Can't load a file without the filename.  '?' for help\n");
        EXPECT_EQ(rig.port.written, (std::vector<Bytes>{{0x80}}));
        EXPECT_EQ(rig.ui.events.back(), "close");
        EXPECT_FALSE(rig.ui.progressVisible);
        EXPECT_EQ(rig.port.releases, 1);
    }
    {
        Rig rig;
        std::string path = "/nonexistent/dir/prog.hex";
        EXPECT_EQ(rig.sequence.OnDownload("COM1", 9600, 2, path, kBlockSize).end,
                  DownloadEnd::kNoFile);
        EXPECT_TRUE(path.empty());
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].text,
                  "Can't open file '/nonexistent/dir/prog.hex' for reading.\n");
        EXPECT_EQ(rig.port.written.size(), 1u);
        EXPECT_EQ(rig.port.releases, 1);
    }
}

TEST(DownloadSequence, TwoDownloadsInARowOnOnePortObject) {
    HexFile first({Record(0x0000, {0x12}), kEnd});
    HexFile second({Record(0x0100, {0x34}), kEnd});
    Rig rig;
    ASSERT_EQ(rig.Run(first.Path()), DownloadEnd::kSuccess);
    rig.port.written.clear();
    ASSERT_EQ(rig.Run(second.Path()), DownloadEnd::kSuccess);
    // Only the second file's run goes out: the load starts from an empty image.
    ASSERT_EQ(rig.port.written.size(), 4u);
    EXPECT_EQ(rig.port.written[1], Header(0x0100));
    EXPECT_EQ(rig.port.openCount, 2);
    EXPECT_EQ(rig.port.releases, 2);
}

}  // namespace

namespace {

// A file with problems: after the handshake and the load the user is asked once, in a question
// that lists the problems; No ends the download with nothing more sent, the port closed and the
// bar hidden, the path kept; Yes sends what was read.
TEST(DownloadSequence, FileWithProblemsIsSentOnlyWhenTheUserSaysYes) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> listed;  // parts of the question
    } cases[] = {
        {"bad checksum",
         {Record(0x0000, {0x12}), ":0100010034CB", kEnd},
         {"'prog' has problems",
          "1 line is not a valid record and was skipped: line 2 (wrong "
          "checksum)"}},
        {"no end record", {Record(0x0000, {0x12})}, {"no end record"}},
        {"upper address, data never sent",
         {":020000040001F9", Record(0x0000, {0x12}), Record(0x2040, {0xAA}), kEnd},
         {"2 data records after line 1 set an upper address", "data meant above FFFF",
          "data that a download never sends: 2040-2040"}},
        {"a record after the checksum",
         {":0100000001FE:0100400002BD", kEnd},
         {"1 line holds another record after the checksum, where text is ignored, so it was not "
          "read: line 1"}},
    };
    for (const auto& c : cases) {
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (yes ? ", Yes" : ", No"));
            HexFile file(c.lines);
            Rig rig;
            rig.ui.answer = yes;
            std::string path = file.Path();
            const DownloadEnd end = rig.sequence.OnDownload("COM1", 9600, 2, path, kBlockSize).end;
            EXPECT_EQ(path, file.Path());
            ASSERT_EQ(rig.ui.questions.size(), 1u);
            EXPECT_EQ(rig.ui.questions[0].caption, "Damaged HEX File");
            for (const std::string& part : c.listed) {
                EXPECT_NE(rig.ui.questions[0].text.find(part), std::string::npos)
                    << rig.ui.questions[0].text;
            }
            EXPECT_TRUE(rig.ui.boxes.empty());
            EXPECT_EQ(rig.port.releases, 1);
            EXPECT_FALSE(rig.ui.progressVisible);
            if (yes) {
                EXPECT_EQ(end, DownloadEnd::kSuccess);
                EXPECT_EQ(rig.port.written.back(), Final(2));
            } else {
                EXPECT_EQ(end, DownloadEnd::kNoFile);
                EXPECT_EQ(rig.port.written, (std::vector<Bytes>{{0x80}}));
                // Asked after the handshake, with the bar up; then the bar hidden and the port
                // closed, as every ending without a file does.
                const auto& events = rig.ui.events;
                ASSERT_GE(events.size(), 3u);
                EXPECT_EQ(events[events.size() - 3].rfind("ask:", 0), 0u);
                EXPECT_EQ(events[events.size() - 2], "hide");
                EXPECT_EQ(events.back(), "close");
            }
        }
    }
}

TEST(DownloadSequence, WholeFileAsksNothing) {
    HexFile file({Record(0x0000, {0x12}), Record(0x2040, {0xAA}), kEnd});
    Rig rig;
    rig.ui.answer = false;
    EXPECT_EQ(rig.Run(file.Path()), DownloadEnd::kSuccess);
    EXPECT_TRUE(rig.ui.questions.empty());
}

}  // namespace
// A terminal that follows the download takes the port over from it: kept open after a success
// when asked, and closed after any failure all the same.
TEST(DownloadSequence, PortKeptOpenOnlyAfterASuccessThatAskedForIt) {
    struct Case {
        const char* name;
        bool keep;
        bool answer;
        bool openAfter;
    };
    const Case cases[] = {
        {"kept after success", true, true, true},
        {"closed after failure", true, false, false},
        {"closed when not asked", false, true, false},
    };
    const CHexImage empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        port.onWrite = [&](const Bytes&) {
            if (c.answer) {
                port.replies.push_back(kAcknowledgeByte);
            }
        };
        CTransfer transfer(port, ui);
        transfer.KeepOpenAfterSuccess(c.keep);
        const TransferOutcome outcome = transfer.Run("COM1", 9600, [&] {
            return std::optional<CDownloadPlan>(CDownloadPlan::Make(empty, 2, 64));
        });
        EXPECT_EQ(outcome.Succeeded(), c.answer);
        EXPECT_EQ(port.isOpen, c.openAfter);
    }
}
