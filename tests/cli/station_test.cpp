// The station driven by a fake device monitor against simulated boards whose pseudo-terminals
// are created and closed as boards are plugged in and out.

#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "cli/board_lines.h"
#include "cli/cli_port_problem_text.h"
#include "cli/port_status_display.h"
#include "cli/station_run.h"
#include "cli_process.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_device_monitor.h"
#include "session/board_report.h"
#include "session/station.h"
#include "simulated_board.h"

namespace {

// The words for the ports' problems that these boards' messages use.
const CCliPortProblemText kWording;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A port name that the test points at whichever board is plugged in, as a udev link would.
void PointAt(const std::string& link, const std::string& device) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device, link);
}

// The station on its own thread, with the one-byte file, a report and a stop descriptor.
class StationRun {
public:
    StationRun(const std::string& reportPath, CStation::Config config)
        : m_stop(::eventfd(0, EFD_CLOEXEC)), m_err(std::tmpfile()) {
        CHexImage image;
        image.LoadHexFile(DataFile("one_byte.hex"), [](std::string_view) {});
        m_job.plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
        m_job.file.name = DataFile("one_byte.hex");
        m_job.baudRate = 57600;
        std::string reason;
        m_reportOpened = m_report.Open(reportPath, reason);
        m_display = std::make_unique<CPortStatusDisplay>(m_err, false);
        m_lines = std::make_unique<CBoardLines>(*m_display, nullptr, m_job, false);
        m_station = std::make_unique<CStation>(m_job, BoardPorts::Serial(), monitor, kWording,
                                               *m_lines, &m_report);
        m_result = std::async(std::launch::async, [this, config] {
            const CStation::Tally tally = m_station->Run(config, m_stop.Get());
            m_display->Finish();
            return CBoardLines::StationSummary(m_err, tally);
        });
    }
    ~StationRun() {
        Stop();
        if (m_result.valid()) {
            m_result.wait();
        }
        std::fclose(m_err);
    }

    void Stop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop.Get(), &one, sizeof one);
    }
    // The exit status, or -1 when the station has not ended within seconds.
    int WaitForEnd(int seconds) {
        if (m_result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
            return -1;
        }
        return m_result.get();
    }
    std::string Err() {
        std::fflush(m_err);
        std::rewind(m_err);
        std::string text;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_err)) > 0;) {
            text.append(buffer, got);
        }
        return text;
    }
    bool ReportOpened() const { return m_reportOpened; }

    FakeDeviceMonitor monitor;

private:
    CUniqueFd m_stop;
    std::FILE* m_err;
    BoardRunJob m_job;
    CBoardReport m_report;
    bool m_reportOpened = false;
    std::unique_ptr<CPortStatusDisplay> m_display;
    std::unique_ptr<CBoardLines> m_lines;
    std::unique_ptr<CStation> m_station;
    std::future<int> m_result;
};

// Waits at most five seconds for the file to hold count copies of part.
bool WaitForRecords(const std::string& path, const std::string& part, int count) {
    for (int i = 0; i < 100; ++i) {
        if (CountOf(ReadAll(path), part) >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(StationTest, BoardsAreLoadedAsTheyComeAndSilentOnesAreTriedAgain) {
    TempDir dir;
    const std::string a = dir.Path() + "/board-a";
    const std::string b = dir.Path() + "/board-b";
    const std::string report = dir.Path() + "/boards.jsonl";
    StationRun station(report, {{a, b}, false, std::chrono::seconds(1)});
    ASSERT_TRUE(station.ReportOpened());

    // The first board on a, loaded as soon as it appears.
    auto first = std::make_unique<SimulatedBoard>(std::vector<std::string>{});
    PointAt(a, first->Device());
    station.monitor.Plug(a);
    EXPECT_EQ(OneByteSummaryProblem(first->ReadLine()), "");
    // Still plugged in: the station waits for it to go instead of loading it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountOf(ReadAll(report), "\"outcome\":\"success\""), 1);

    // Unplugged (its pseudo-terminal closed), and the next board plugged in on the same port.
    station.monitor.Unplug(a);
    first.reset();
    SimulatedBoard second({});
    PointAt(a, second.Device());
    station.monitor.Plug(a);
    EXPECT_EQ(OneByteSummaryProblem(second.ReadLine()), "");

    // A board that never answers is tried again after a second while it stays plugged in.
    SimulatedBoard silent({"--silent"});
    PointAt(b, silent.Device());
    station.monitor.Plug(b);
    EXPECT_TRUE(WaitForRecords(report, "\"outcome\":\"no-answer\"", 2)) << ReadAll(report);

    station.Stop();
    const int status = station.WaitForEnd(10);
    EXPECT_EQ(status, 1) << "a board failed";
    const std::string records = ReadAll(report);
    EXPECT_EQ(CountOf(records, "\"port\":\"" + a + "\""), 2) << records;
    EXPECT_EQ(CountOf(records, "\"outcome\":\"success\""), 2) << records;
    const std::string err = station.Err();
    EXPECT_TRUE(Contains(err, "station stopped: 2 boards loaded, ")) << err;
    EXPECT_TRUE(Contains(err, b + ": no reply to the sync byte")) << err;
}

TEST(StationTest, ReportThatCannotBeWrittenStopsTheStationBeforeTheNextBoard) {
    TempDir dir;
    const std::string a = dir.Path() + "/board-a";
    const std::string report = dir.Path() + "/boards.jsonl";
    std::filesystem::create_symlink("/dev/full", report);
    StationRun station(report, {{a}, false, std::nullopt});
    ASSERT_TRUE(station.ReportOpened());

    SimulatedBoard board({});
    PointAt(a, board.Device());
    station.monitor.Plug(a);
    EXPECT_EQ(OneByteSummaryProblem(board.ReadLine()), "");
    // No stop request: the failed record ends the station by itself.
    EXPECT_EQ(station.WaitForEnd(10), 1);
    const std::string err = station.Err();
    EXPECT_TRUE(Contains(err, "station stopped: 1 board loaded, 0 failed")) << err;
    EXPECT_TRUE(Contains(err, "No space left on device; no further board was started")) << err;
}

TEST(StationTest, EveryUsbAdapterGetsItsOwnLineAndOthersAreLeftAlone) {
    TempDir dir;
    const std::string report = dir.Path() + "/boards.csv";
    StationRun station(report, {{}, true, std::nullopt});
    SimulatedBoard usb({});
    SimulatedBoard builtIn({});
    // Present when the station starts would need the fake before the run; plug both instead.
    station.monitor.Plug(builtIn.Device(), false);
    station.monitor.Plug(usb.Device(), true);
    EXPECT_EQ(OneByteSummaryProblem(usb.ReadLine()), "");
    station.Stop();
    EXPECT_EQ(station.WaitForEnd(10), 0);
    const std::string records = ReadAll(report);
    EXPECT_EQ(CountOf(records, "," + usb.Device() + ","), 1) << records;
    EXPECT_EQ(CountOf(records, "," + builtIn.Device() + ","), 0) << records;
}

// Without udev's daemon no adapter is ever announced: the station says so rather than wait in
// silence, and says nothing while the daemon's control socket is there.
TEST(StationTest, MissingUdevDaemonIsToldBeforeTheStationWaits) {
    TempDir dir;
    const std::string control = dir.Path() + "/control";
    std::ofstream(control).put('x');
    const struct {
        const char* name;
        std::string path;
        bool told;
    } cases[] = {
        {"daemon running", control, false},
        {"no control socket", dir.Path() + "/missing/control", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = CStationRun::HotPlugNote(c.path);
        EXPECT_EQ(!note.empty(), c.told) << note;
        if (c.told) {
            EXPECT_EQ(note, "z417-load: udev's daemon is not running (no " + c.path +
                                "): boards plugged in will not be seen; only the named ports "
                                "that are there now are loaded");
        }
    }
}

// A station of USB adapters alone, where udev's daemon does not run, could never see one
// arrive: it ends with the reason and exit status 1 instead of waiting for ever.
TEST(StationTest, StationOfUsbAdaptersWithoutUdevsDaemonEndsWithTheReason) {
    if (std::filesystem::exists("/run/udev/control")) {
        GTEST_SKIP() << "udev's daemon runs here";
    }
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            GTEST_SKIP() << "a USB serial adapter is plugged in: " << name;
        }
    }
    TempDir config;
    const ProcessResult r =
        RunLoader({"--wait", "--ports", "usb", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, CStationRun::IdleEnd("/run/udev/control") + "\n")) << r.err;
    EXPECT_FALSE(Contains(r.err, "waiting for boards")) << r.err;
}

}  // namespace
