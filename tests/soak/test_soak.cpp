// Downloads in a row against the simulated board, one fault drawn at random for each: every
// download ends either with exactly the expected bytes on the wire or with its one right message,
// none hangs, a download right after a failed one succeeds, and the loader's process holds the
// same descriptors and memory after the last download as after the first.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "session/download_sequence.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/recording_user_interface.h"
#include "serial/serial_port.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kDownloads = 300;
constexpr int kLimitMs = 5000;  // 17 transmissions of 100 ms and the handshake fit well inside

using hexfixture::OpenDescriptors;

const char* const kExamples[] = {"blink.hex", "hello.hex", "fade.hex"};

long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The blocks a download of path sends to a target that accepts everything.
std::vector<Bytes> ReferenceBlocks(const std::string& path) {
    static CHexImage image;
    image.LoadHexFile(path, [](std::string_view) {});
    std::vector<Bytes> blocks;
    const CDownloadPlan plan = CDownloadPlan::Make(image, 2, kBlockSize);
    for (const CDownloadPlan::Block& block : plan.Blocks()) {
        blocks.push_back(block.bytes);
    }
    return blocks;
}

enum class Fault {
    kNone,
    kIgnoreBlock,
    kStray,
    kSilent,
    kWrongAck,
    kHangUp,
    kGarbageFile,
    kRemovedFile
};

struct Plan {
    Fault fault = Fault::kNone;
    std::vector<std::string> simOptions;
    DownloadEnd end = DownloadEnd::kSuccess;
    std::string text;  // the one message expected, empty for none
    Bytes wire;        // exact bytes expected on success
};

class Soak : public ::testing::Test {
protected:
    hexfixture::TempDir dir;
    std::mt19937 random{Seed()};

    static unsigned Seed() {
        const char* fromEnv = std::getenv("Z417_SOAK_SEED");
        const unsigned seed = fromEnv != nullptr
                                  ? static_cast<unsigned>(std::strtoul(fromEnv, nullptr, 10))
                                  : static_cast<unsigned>(std::random_device{}());
        std::printf("soak seed %u (set Z417_SOAK_SEED to repeat)\n", seed);
        return seed;
    }
    int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string CopyOfExample() {
        const std::string path = dir.File("prog.hex");
        std::filesystem::copy_file(
            std::string(Z417_SOURCE_DIR) + "/examples/" + kExamples[Draw(0, 2)], path,
            std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // Draws a fault and works out how the download must end.
    Plan Draw(std::string& path) {
        Plan plan;
        plan.fault = static_cast<Fault>(Draw(0, 7));
        path = CopyOfExample();
        if (plan.fault == Fault::kGarbageFile) {
            // Random bytes, with now and then a line that looks like a record.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const int length = Draw(0, 4000);
            for (int i = 0; i < length; ++i) {
                out.put(Draw(0, 9) == 0   ? '\n'
                        : Draw(0, 3) == 0 ? ':'
                                          : static_cast<char>(Draw(0, 255)));
            }
            out << "\n"
                << hexfixture::Record(Draw(0, 0x1FFF), {static_cast<std::uint8_t>(Draw(0, 254))})
                << "\n";
        }
        std::vector<Bytes> blocks = ReferenceBlocks(path);
        std::size_t total = 1;
        for (const auto& b : blocks) {
            total += b.size();
        }
        auto expectedWire = [&blocks](std::size_t repeated, int extra) {
            Bytes wire = {kSyncByte};
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                for (int n = 0; n <= (i == repeated ? extra : 0); ++n) {
                    wire.insert(wire.end(), blocks[i].begin(), blocks[i].end());
                }
            }
            return wire;
        };
        plan.wire = expectedWire(blocks.size(), 0);
        switch (plan.fault) {
            case Fault::kNone:
            case Fault::kGarbageFile:
                break;
            case Fault::kIgnoreBlock: {
                const int block = Draw(1, static_cast<int>(blocks.size()));
                const int times = Draw(0, 20);
                plan.simOptions = {"--ignore-block",
                                   std::to_string(block) + ":" + std::to_string(times)};
                if (times >= kTransmissionLimit) {
                    plan.end = DownloadEnd::kBlockFailed;
                    plan.text = "Data trasmission failed.";
                } else {
                    plan.wire = expectedWire(static_cast<std::size_t>(block - 1), times);
                }
                break;
            }
            case Fault::kStray: {
                const int count = Draw(1, 2);
                const int second = Draw(0, 1) == 0 ? kAcknowledgeByte : Draw(0, 255);
                plan.simOptions = {"--stray", std::to_string(Draw(0, 255))};
                if (count == 2) {
                    // The first stray byte is drained; the second answers the sync byte.
                    plan.simOptions.insert(plan.simOptions.end(),
                                           {"--stray", std::to_string(second)});
                    if (second != kAcknowledgeByte) {
                        plan.end = DownloadEnd::kWrongAcknowledge;
                        plan.text = "Wrong acknowledge byte received.";
                    }
                }
                break;
            }
            case Fault::kSilent:
                plan.simOptions = {"--silent"};
                plan.end = DownloadEnd::kNoAnswer;
                plan.text =
                    "Timeout on getting Response. Please press reset on hardware \nand ensure that "
                    "you "
                    "have connected the hardware. Check setup.";
                break;
            case Fault::kWrongAck: {
                int reply = Draw(0, 254);
                reply += reply >= kAcknowledgeByte ? 1 : 0;
                plan.simOptions = {"--wrong-ack", std::to_string(reply)};
                plan.end = DownloadEnd::kWrongAcknowledge;
                plan.text = "Wrong acknowledge byte received.";
                break;
            }
            case Fault::kHangUp:
                plan.simOptions = {"--hangup-after-bytes",
                                   std::to_string(Draw(2, static_cast<int>(total) - 1))};
                plan.end = DownloadEnd::kBlockFailed;
                plan.text = "Data trasmission failed.";
                break;
            case Fault::kRemovedFile:
                std::filesystem::remove(path);
                plan.end = DownloadEnd::kNoFile;
                plan.text = "Can't open file '" + path + "' for reading.\n";
                break;
        }
        return plan;
    }
};

TEST_F(Soak, DownloadsWithRandomFaultsEndRightAndLeakNothing) {
    RecordingUserInterface ui;
    CSerialPort port;
    CHexImage image;
    CDownloadSequence sequence(port, image, ui);
    const std::string capture = dir.File("wire.bin");

    auto download = [&](const std::vector<std::string>& simOptions, std::string path,
                        DownloadEnd& end, long& ms) {
        std::filesystem::remove(capture);
        std::vector<std::string> options = simOptions;
        options.insert(options.end(), {"--capture", capture, "--idle-timeout", "10"});
        SimProcess sim(Z417_SIM_PATH, options);
        if (sim.Device().empty()) {
            ADD_FAILURE() << "simulator did not start";
            return Bytes{};
        }
        ui.boxes.clear();
        const auto start = std::chrono::steady_clock::now();
        end = sequence.OnDownload(sim.Device(), 19200, 2, path, 64).end;
        ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        if (end == DownloadEnd::kSuccess) {
            sim.ReadLine(2000);  // the summary comes after the last byte has been captured
        }
        return hexfixture::ReadBytes(capture);
    };

    std::size_t descriptorsAfterFirst = 0;
    long residentAfterFirst = 0;
    long residentWarm = 0;  // once every fault has been met a few times
    int failures = 0;
    for (int i = 0; i < kDownloads; ++i) {
        std::string path;
        const Plan plan = Draw(path);
        DownloadEnd end{};
        long ms = 0;
        const Bytes wire = download(plan.simOptions, path, end, ms);
        const std::string what = "download " + std::to_string(i) + " fault " +
                                 std::to_string(static_cast<int>(plan.fault));
        ASSERT_EQ(end, plan.end) << what;
        EXPECT_LT(ms, kLimitMs) << what;
        EXPECT_FALSE(port.IsOpen()) << what;
        EXPECT_FALSE(ui.progressVisible) << what;
        if (plan.text.empty()) {
            EXPECT_TRUE(ui.boxes.empty()) << what;
        } else {
            ASSERT_EQ(ui.boxes.size(), 1u) << what;
            EXPECT_EQ(ui.boxes[0].text, plan.text) << what;
        }
        if (end == DownloadEnd::kSuccess) {
            ASSERT_EQ(wire, plan.wire) << what;
        } else {
            // Right after a failure a clean download of a good file succeeds.
            ++failures;
            std::string good = CopyOfExample();
            const Bytes again = download({}, good, end, ms);
            ASSERT_EQ(end, DownloadEnd::kSuccess) << what << " (the download after it)";
            Bytes expected = {kSyncByte};
            for (const auto& b : ReferenceBlocks(good)) {
                expected.insert(expected.end(), b.begin(), b.end());
            }
            ASSERT_EQ(again, expected) << what << " (the download after it)";
        }
        ui.output.clear();
        ui.positions.clear();
        ui.events.clear();
        if (i == 0) {
            descriptorsAfterFirst = OpenDescriptors();
            residentAfterFirst = ResidentKiB();
        }
        if (i + 1 == 50) {
            residentWarm = ResidentKiB();
        }
        if ((i + 1) % 50 == 0) {
            std::printf("after %d downloads: %zu descriptors, %ld KiB resident\n", i + 1,
                        OpenDescriptors(), ResidentKiB());
        }
    }
    std::printf("%d downloads, %d failed as planned and were followed by a good one\n", kDownloads,
                failures);
    EXPECT_EQ(OpenDescriptors(), descriptorsAfterFirst);
    const long grown = ResidentKiB() - residentAfterFirst;
    std::printf("resident memory after the first download %ld KiB, after the last %+ld KiB\n",
                residentAfterFirst, grown);
    // The first downloads touch pages of code and heap that the later ones reuse; from then on a
    // leak of even a few hundred bytes a download would show.
    EXPECT_LE(grown, 512);
    EXPECT_LE(ResidentKiB() - residentWarm, 64);
}

}  // namespace
