// The station over simulated boards in the test's own process, plugged in and out through a fake
// device monitor.

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <system_error>

#include "base/unique_fd.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_device_monitor.h"
#include "fakes/fake_port_problem_wording.h"
#include "in_process_boards.h"
#include "session/board_report.h"
#include "session/station.h"
#include "support/hex_fixture.h"

namespace {

// The words for the ports' problems that these boards' messages use.
const FakePortProblemWording kWording;

const std::string kA = "/dev/z417-station-a";
const std::string kB = "/dev/z417-station-b";

// The station on its own thread with the one-byte file, stopped through an eventfd.
class StationRun {
public:
    // observer, when given, takes the place of the run's own.
    StationRun(InProcessBoards& boards, CStation::Config config, CBoardReport* report,
               BoardPorts ports = {}, RecordingRunObserver* given = nullptr)
        : observer(given != nullptr ? *given : m_observer), m_stop(::eventfd(0, EFD_CLOEXEC)) {
        CHexImage image;
        image.m_memory[0] = 0x12;
        m_job.plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
        m_job.file = {"prog.hex", "/work/prog.hex", 26, "ab12"};
        m_job.baudRate = 57600;
        if (!ports.makeLink) {
            ports = boards.Ports();
        }
        m_station = std::make_unique<CStation>(m_job, ports, monitor, kWording, observer, report);
        m_tally = std::async(std::launch::async,
                             [this, config] { return m_station->Run(config, m_stop.Get()); });
    }
    ~StationRun() {
        Stop();
        if (m_tally.valid()) {
            m_tally.wait();
        }
    }
    int StopDescriptor() const { return m_stop.Get(); }
    void Stop() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop.Get(), &one, sizeof one);
    }
    // The station's tally once it has ended; fails the test when it does not end in five seconds.
    CStation::Tally Tally() {
        if (m_tally.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the station did not end";
            return {};
        }
        return m_tally.get();
    }

    FakeDeviceMonitor monitor;

private:
    RecordingRunObserver m_observer;

public:
    RecordingRunObserver& observer;

private:
    CUniqueFd m_stop;
    BoardRunJob m_job;
    std::unique_ptr<CStation> m_station;
    std::future<CStation::Tally> m_tally;
};

TEST(Station, BoardsAreLoadedAsTheyComeAndSilentOnesAreTriedAgain) {
    InProcessBoards boards;
    CStation::Config config{{kA, kB}, false, std::chrono::milliseconds(20)};
    StationRun station(boards, config, nullptr);

    CBootTarget& first = boards.Plug(kA);
    station.monitor.Plug(kA);
    ASSERT_TRUE(station.observer.WaitForResults(1));
    EXPECT_EQ(first.Ram()[0], 0x12);

    // The board on b is silent: tried again after the retry time while it stays plugged in.
    CBootTarget::Options silent;
    silent.silent = true;
    boards.Plug(kB, silent);
    station.monitor.Plug(kB);
    ASSERT_TRUE(station.observer.WaitForResults(3));

    // Unplugged, and another board on the same port.
    station.monitor.Unplug(kA);
    CBootTarget& second = boards.Plug(kA);
    station.monitor.Plug(kA);
    EXPECT_TRUE(station.observer.WaitForEnding(kA + " success", 2));

    station.Stop();
    const CStation::Tally tally = station.Tally();
    EXPECT_EQ(second.Ram()[0], 0x12);
    EXPECT_EQ(tally.loaded, 2);
    // The silent board was tried at least twice, and is one board that failed.
    EXPECT_EQ(tally.failed, 1);
    EXPECT_FALSE(tally.Clean());
    const std::vector<std::string> endings = station.observer.Endings();
    EXPECT_EQ(std::count(endings.begin(), endings.end(), kA + " success"), 2);
    EXPECT_GE(std::count(endings.begin(), endings.end(), kB + " no-answer"), 2);
    EXPECT_EQ(station.observer.ports, (std::vector<std::string>{kA, kB}));
    // Both ports wait for a board at the start; a again once its board has gone.
    EXPECT_EQ(std::count(station.observer.awaited.begin(), station.observer.awaited.end(), 0), 2);
}

// A board tried again while it stays plugged in counts once: as failed while it stays silent, as
// loaded once a try succeeds; a board plugged in after it is counted on its own.
TEST(Station, RetriedBoardCountsOnceWhateverItsTries) {
    const struct {
        const char* name;
        bool answersAtLast;  // a board that answers takes the silent one's place on the line
        bool replugged;      // then unplugged, and a silent board plugged in
        int loaded;
        int failed;
    } cases[] = {
        {"silent throughout", false, false, 0, 1},
        {"answers a retry", true, false, 1, 0},
        {"silent again after a new plug-in", false, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessBoards boards;
        StationRun station(boards, {{kA}, false, std::chrono::milliseconds(1)}, nullptr);
        CBootTarget::Options silent;
        silent.silent = true;
        boards.Plug(kA, silent);
        station.monitor.Plug(kA);
        ASSERT_TRUE(station.observer.WaitForEnding(kA + " no-answer", 3));
        if (c.answersAtLast) {
            boards.Plug(kA);
            ASSERT_TRUE(station.observer.WaitForEnding(kA + " success", 1));
        }
        if (c.replugged) {
            station.monitor.Unplug(kA);
            const std::size_t before = station.observer.Endings().size();
            boards.Plug(kA, silent);
            station.monitor.Plug(kA);
            ASSERT_TRUE(station.observer.WaitForResults(before + 2));
        }
        station.Stop();
        const CStation::Tally tally = station.Tally();
        EXPECT_EQ(tally.loaded, c.loaded);
        EXPECT_EQ(tally.failed, c.failed);
    }
}

// Where no board can ever arrive (no hot-plug events will come), the station loads the adapters
// there at its start and then ends by itself, saying so; with none there it ends at once.
TEST(Station, StationThatNoBoardCanReachEndsOnceTheBoardsThereAreLoaded) {
    for (const int present : {0, 2}) {
        SCOPED_TRACE(present);
        InProcessBoards boards;
        FakeDeviceMonitor monitor;
        std::vector<CBootTarget*> targets;
        for (const std::string& device : std::vector<std::string>{kA, kB}) {
            if (static_cast<int>(targets.size()) < present) {
                targets.push_back(&boards.Plug(device));
                monitor.present.push_back({DeviceEvent::Action::kAdded, device, {}, true});
            }
        }
        CHexImage image;
        image.m_memory[0] = 0x12;
        BoardRunJob job;
        job.plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
        RecordingRunObserver observer;
        CStation station(job, boards.Ports(), monitor, kWording, observer, nullptr);
        CStation::Config config{{}, true, std::nullopt};
        config.endWhenIdle = true;
        const CUniqueFd stop(::eventfd(0, EFD_CLOEXEC));  // never asked
        auto run = std::async(std::launch::async, [&] { return station.Run(config, stop.Get()); });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const CStation::Tally tally = run.get();
        EXPECT_TRUE(tally.endedIdle);
        EXPECT_EQ(tally.loaded, present);
        EXPECT_EQ(tally.failed, 0);
        for (CBootTarget* target : targets) {
            EXPECT_EQ(target->Ram()[0], 0x12);
        }
    }
}

TEST(Station, ReportThatCannotBeWrittenStopsTheStationBeforeTheNextBoard) {
    InProcessBoards boards;
    hexfixture::TempDir dir;
    const std::string path = dir.File("boards.jsonl");
    std::filesystem::create_symlink("/dev/full", path);
    CBoardReport report;
    std::string reason;
    ASSERT_TRUE(report.Open(path, reason)) << reason;
    StationRun station(boards, {{kA}, false, std::nullopt}, &report);
    boards.Plug(kA);
    station.monitor.Plug(kA);
    // No stop request: the failed record ends the station by itself.
    const CStation::Tally tally = station.Tally();
    EXPECT_EQ(tally.loaded, 1);
    EXPECT_NE(tally.reportFailure.find("No space left on device"), std::string::npos)
        << tally.reportFailure;
    EXPECT_FALSE(tally.Clean());
}

TEST(Station, EveryUsbAdapterGetsItsOwnLineAndOthersAreLeftAlone) {
    InProcessBoards boards;
    StationRun station(boards, {{}, true, std::nullopt}, nullptr);
    CBootTarget& builtIn = boards.Plug(kA);
    CBootTarget& usb = boards.Plug(kB);
    station.monitor.Plug(kA, false);
    station.monitor.Plug(kB, true);
    ASSERT_TRUE(station.observer.WaitForResults(1));
    station.Stop();
    EXPECT_TRUE(station.Tally().Clean());
    EXPECT_EQ(station.observer.ports, std::vector<std::string>{kB});
    EXPECT_EQ(usb.Ram()[0], 0x12);
    EXPECT_EQ(builtIn.Ram()[0], 0xFF);
}

// Asks the station to stop once the board is half-way, and gives the station time to see it.
class StopHalfWay : public RecordingRunObserver {
public:
    void BoardEvent(int board, const SessionEvent& event) override {
        RecordingRunObserver::BoardEvent(board, event);
        const auto* moved = std::get_if<ProgressMoved>(&event);
        if (moved != nullptr && moved->position == 0x1000) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stopFd, &one, sizeof one);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int stopFd = -1;
};

TEST(Station, StopLetsTheDownloadUnderWayEnd) {
    InProcessBoards boards;
    StopHalfWay observer;
    StationRun station(boards, {{kA}, false, std::nullopt}, nullptr, boards.Ports(), &observer);
    observer.stopFd = station.StopDescriptor();
    CBootTarget& board = boards.Plug(kA);
    station.monitor.Plug(kA);
    // No new board is started after the stop; the one under way is loaded and counted.
    const CStation::Tally tally = station.Tally();
    EXPECT_EQ(tally.loaded, 1);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(board.Ram()[0], 0x12);
}

TEST(Station, BoardWhoseThreadCannotStartIsAFailureAndTheStationGoesOn) {
    InProcessBoards boards;
    BoardPorts ports = boards.Ports();
    std::atomic<int> starts{0};
    ports.startThread = [&starts](std::function<void()> body) {
        if (++starts == 1) {
            throw std::system_error(EAGAIN, std::generic_category(), "thread");
        }
        return std::thread(std::move(body));
    };
    StationRun station(boards, {{kA, kB}, false, std::nullopt}, nullptr, ports);
    boards.Plug(kA);
    boards.Plug(kB);
    station.monitor.Plug(kA);
    station.monitor.Plug(kB);
    ASSERT_TRUE(station.observer.WaitForResults(2));
    station.Stop();
    const CStation::Tally tally = station.Tally();
    EXPECT_EQ(tally.loaded, 1);
    EXPECT_EQ(tally.failed, 1);
    const std::vector<std::string> endings = station.observer.Endings();
    EXPECT_NE(std::find(endings.begin(), endings.end(), kA + " not-started"), endings.end());
    EXPECT_NE(std::find(endings.begin(), endings.end(), kB + " success"), endings.end());
}

}  // namespace
