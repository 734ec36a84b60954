// Downloads in a row against the simulated board, one fault drawn at random for each: every
// download ends either with the expected dialogue on the wire (a block again where a reply came
// late on a busy machine, as the protocol allows) or with its one right message, none hangs, a
// download right after a failed one succeeds, and the loader's process holds the same
// descriptors after the last download as after the first, its memory not growing download by
// download.

#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_user_interface.h"
#include "serial/serial_port.h"
#include "session/download_sequence.h"
#include "support/dialogue_match.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kDownloads = 300;
constexpr int kLimitMs = 5000;   // 17 transmissions of 100 ms and the handshake fit well inside
constexpr int kSyncRetries = 4;  // fresh boards after a sync byte a busy machine answered late

// Memory is judged by its trend, not by one threshold that a page-sized step can cross. The
// resident size rises in pages whenever the heap reaches a new high-water mark, and a leak's
// bytes first fill holes in pages already resident: after 50 downloads, the resident size of a
// process that leaks nothing grew by 40 to 72 KiB over the next 250, and that of one leaking 256
// bytes a download stayed flat over 41 downloads in a row. So the resident size keeps only a
// generous bound, and the trend is read from the bytes the heap holds between downloads, when
// everything of one download has been freed: memory that downloads keep makes it grow download
// after download, while a one-time step (a buffer that doubled) comes once and the downloads
// after it leave the heap as they found it. After the warm-up, some kFlatStretch downloads in a
// row must have added nothing to the heap. Measured: runs that leak nothing grew the heap in 4 to
// 6 of 250 downloads and were flat over 57 to 109 in a row; 16 bytes kept a download left no flat
// run longer than 5; one block of 68 KiB kept once left a flat run of 100.
constexpr int kWarmUp = 50;
constexpr int kFlatStretch = 25;

// Bytes the heap holds in allocations not freed.
long HeapInUse() {
    return static_cast<long>(mallinfo2().uordblks);
}

using hexfixture::OpenDescriptors;

// CopyOfExample draws an index from 0 to 2, so its range has to follow the length of this list.
const char* const kExamples[] = {"blink.hex", "hello.hex", "fade.hex"};

// The second field of statm is the resident size in pages. With 4096-byte pages, 500 pages give
// 500 * 4 = 2000 KiB. If the file can't be read, the result is 0.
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
    // One image serves all calls, so the blocks are right only if each load replaces what the
    // previous one left.
    static CHexImage image;
    image.LoadHexFile(path, [](std::string_view) {});
    std::vector<Bytes> blocks;
    // Mode and block size have to agree with what the test passes to OnDownload, or the expected
    // wire bytes would differ from the captured ones.
    const CDownloadPlan plan = CDownloadPlan::Make(image, 2, kBlockSize);
    for (const CDownloadPlan::Block& block : plan.Blocks()) {
        blocks.push_back(block.bytes);
    }
    return blocks;
}

// Draw casts a number from 0 to 7 to this type, so a new fault also needs a wider range there.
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
    Bytes dialogue;    // on success: the sync byte and each block once
    // How often the board leaves a block unanswered: the host sends at least that many blocks
    // again.
    unsigned ignoredTimes = 0;
};

// The dialogue of a download of path: the sync byte, then each block once.
Bytes Dialogue(const std::string& path) {
    Bytes wire = {kSyncByte};
    for (const Bytes& block : ReferenceBlocks(path)) {
        wire.insert(wire.end(), block.begin(), block.end());
    }
    return wire;
}

class Soak : public ::testing::Test {
protected:
    hexfixture::TempDir dir;
    std::mt19937 random{Seed()};

    // Static, because it runs while the fixture's members are still being initialised. The random
    // choices all come from the one generator, so the printed seed repeats the same run of faults.
    static unsigned Seed() {
        const char* fromEnv = std::getenv("Z417_SOAK_SEED");
        const unsigned seed = fromEnv != nullptr
                                  ? static_cast<unsigned>(std::strtoul(fromEnv, nullptr, 10))
                                  : static_cast<unsigned>(std::random_device{}());
        std::printf("soak seed %u (set Z417_SOAK_SEED to repeat)\n", seed);
        return seed;
    }
    // Both bounds are included: Draw(0, 2) gives 0, 1 or 2.
    int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // The faults overwrite or remove the file, so they work on a copy and leave the example alone.
    // The path is the same each time, hence the overwrite option.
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
        plan.dialogue = Dialogue(path);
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
                    plan.ignoredTimes = static_cast<unsigned>(times);
                }
                break;
            }
            case Fault::kStray: {
                // Whatever waits before the download is taken away: the sync byte's answer is
                // the board's own, however many bytes waited.
                const int count = Draw(1, 3);
                for (int i = 0; i < count; ++i) {
                    plan.simOptions.insert(plan.simOptions.end(),
                                           {"--stray", std::to_string(Draw(0, 255))});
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
    const FakePortProblemWording wording;
    CDownloadSequence sequence(port, image, ui, wording);
    const std::string capture = dir.File("wire.bin");

    // One download against a fresh board. A busy machine can answer the sync byte later than a
    // reply time: to the loader the board was silent then, no fault of the download's, and
    // unless the board was meant to be silent the download goes again on a fresh board.
    auto download = [&](const std::vector<std::string>& simOptions, std::string path,
                        DownloadEnd& end, long& ms, bool silenceMeant = false) {
        for (int attempt = 0;; ++attempt) {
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
            if (end != DownloadEnd::kNoAnswer || silenceMeant || attempt == kSyncRetries) {
                return hexfixture::ReadBytes(capture);
            }
        }
    };

    std::size_t descriptorsAfterFirst = 0;
    long residentAfterFirst = 0;
    std::vector<long> heap;  // after each download, bytes
    heap.reserve(kDownloads);
    int failures = 0;
    for (int i = 0; i < kDownloads; ++i) {
        if (i > 0) {
            heap.push_back(HeapInUse());  // what the download before left, its objects gone
        }
        std::string path;
        const Plan plan = Draw(path);
        DownloadEnd end{};
        long ms = 0;
        const Bytes wire =
            download(plan.simOptions, path, end, ms, plan.end == DownloadEnd::kNoAnswer);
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
            const DialogueMatch match(wire, plan.dialogue);
            ASSERT_EQ(match.Problem(), "") << what;
            EXPECT_GE(match.Resends(), plan.ignoredTimes) << what;
        } else {
            // Right after a failure a clean download of a good file succeeds.
            ++failures;
            std::string good = CopyOfExample();
            const Bytes again = download({}, good, end, ms);
            ASSERT_EQ(end, DownloadEnd::kSuccess) << what << " (the download after it)";
            ASSERT_EQ(DialogueMatch(again, Dialogue(good)).Problem(), "")
                << what << " (the download after it)";
        }
        // The recorder keeps only this download's, so that its growth is not taken for the
        // loader's.
        ui.output.clear();
        ui.positions.clear();
        ui.events.clear();
        ui.questions.clear();
        if (i == 0) {
            descriptorsAfterFirst = OpenDescriptors();
            residentAfterFirst = ResidentKiB();
        }
        if ((i + 1) % 50 == 0) {
            std::printf("after %d downloads: %zu descriptors, %ld KiB resident\n", i + 1,
                        OpenDescriptors(), ResidentKiB());
        }
    }
    heap.push_back(HeapInUse());
    std::printf("%d downloads, %d failed as planned and were followed by a good one\n", kDownloads,
                failures);
    EXPECT_EQ(OpenDescriptors(), descriptorsAfterFirst);
    const long grown = ResidentKiB() - residentAfterFirst;
    std::printf("resident memory after the first download %ld KiB, after the last %+ld KiB\n",
                residentAfterFirst, grown);
    EXPECT_LE(grown, 512);
    // The longest run of downloads after the warm-up that added nothing to the heap.
    int longestFlat = 0;
    int grewIn = 0;
    std::size_t flatSince = kWarmUp - 1;
    for (std::size_t i = kWarmUp; i < heap.size(); ++i) {
        grewIn += heap[i] > heap[i - 1] ? 1 : 0;
        if (heap[i] > heap[flatSince]) {
            flatSince = i;
        }
        longestFlat = std::max(longestFlat, static_cast<int>(i - flatSince));
    }
    std::printf(
        "heap after the first %d downloads: %+ld bytes, grown by %d of the %zu downloads "
        "after them, none added over %d in a row at the longest\n",
        kWarmUp, heap.back() - heap[kWarmUp - 1], grewIn, heap.size() - kWarmUp, longestFlat);
    EXPECT_GE(longestFlat, kFlatStretch)
        << "the heap grew in every stretch of " << kFlatStretch << " downloads";
}

}  // namespace
