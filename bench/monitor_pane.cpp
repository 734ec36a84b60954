// What the window's monitor pane costs while the board talks without a line feed as fast as a
// 921600-baud line carries (92160 bytes a second): a pseudo-terminal stands in for the line, a
// thread writes a counter's text into it at that rate in 1 ms steps, and the pane watches the
// port through its own monitor thread, as after a download. Printed every ten seconds of output:
// the process's CPU time per second of output, how late a 50 ms timer on the window's thread
// came at worst (the window's answer to a click), the bytes the line held back because the pane
// had not taken them, the characters the pane keeps and the megabytes a second the line took. Then
// the least possible host for the same stream, a thread that reads the line and drops what it
// reads, for ten seconds, and the pane's CPU time as a multiple of it. With --flood the stream
// comes as fast as the pseudo-terminal takes it, faster than any line, and the figures say whether
// the window's thread still answers at once. Not a test.
//   z417-bench-monitor [--flood] [SECONDS]   (default 60)
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/pseudo_terminal.h"
#include "download/transfer.h"
#include "serial/serial_port.h"
#include "ui/monitor_pane.h"
#include "ui/monitor_view.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 921600;
constexpr int kBytesPerSecond = kBaud / 10;
constexpr int kSliceSeconds = 10;
constexpr int kFloorSeconds = 10;
constexpr int kTimerMs = 50;

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes the stream into the line's far end at the line's rate until stopped: the text a
// counter makes, never a line feed. Counts what the line would not take.
class Talker {
public:
    Talker(int master, bool flood) : m_master(master), m_flood(flood) {}
    ~Talker() { Stop(); }

    void Start() {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    long long HeldBack() const { return m_heldBack; }
    long long Sent() const { return m_sent; }

private:
    void Run() {
        if (m_flood) {
            Flood();
            return;
        }
        const auto started = Clock::now();
        std::string pending;
        long long counter = 0;
        long long owed = 0;
        for (auto next = started; !m_stop; next += std::chrono::milliseconds(1)) {
            std::this_thread::sleep_until(next);
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
            const long long due = elapsed.count() * kBytesPerSecond / 1000000;
            owed = due - m_sent - m_heldBack;
            while (static_cast<long long>(pending.size()) < owed) {
                pending += "count " + std::to_string(counter++) + ", ";
            }
            const ssize_t written =
                ::write(m_master, pending.data(), static_cast<std::size_t>(owed));
            const long long taken = written > 0 ? written : 0;
            m_sent += taken;
            // What a full line does not take is what a real board's line would have lost.
            m_heldBack += owed - taken;
            pending.erase(0, static_cast<std::size_t>(owed));
        }
    }

    // As fast as the line's far end takes bytes.
    void Flood() {
        std::string text;
        for (long long counter = 0; text.size() < 64 * 1024; ++counter) {
            text += "count " + std::to_string(counter) + ", ";
        }
        while (!m_stop) {
            pollfd watched{m_master, POLLOUT, 0};
            if (::poll(&watched, 1, 100) <= 0) {
                continue;
            }
            const ssize_t written = ::write(m_master, text.data(), text.size());
            if (written > 0) {
                m_sent += written;
            }
        }
    }

    int m_master;
    bool m_flood;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::atomic<long long> m_heldBack{0};
};

// Counts how late a repeating timer on the window's thread comes.
class Lateness {
public:
    Lateness() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTimerMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 late = m_clock.restart() - kTimerMs;
            m_worst = std::max(m_worst, late);
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 TakeWorst() {
        const qint64 worst = m_worst;
        m_worst = 0;
        return worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

// Runs the event loop for the seconds, calling slice at the end of every kSliceSeconds.
void RunFor(int seconds, const std::function<void(int)>& slice) {
    for (int done = 0; done < seconds; done += kSliceSeconds) {
        QTimer::singleShot(kSliceSeconds * 1000, qApp, &QCoreApplication::quit);
        QApplication::exec();
        slice(done + kSliceSeconds);
    }
}

bool g_flood = false;

double PaneRun(int seconds) {
    CPseudoTerminal line;
    CSerialPort port;
    if (!line.Open() || !port.Open(line.SlavePath()).Ok() ||
        !port.Configure(CTransfer::DownloadLine(kBaud)).Ok()) {
        std::fprintf(stderr, "cannot set up the line: %s\n", line.Error().c_str());
        std::exit(1);
    }
    CMonitorPane pane;
    pane.SetSettings({true, CMonitorPaneSettings::kDownloadRate});
    pane.resize(700, 500);
    pane.show();
    pane.Attend(port, kBaud);
    Lateness lateness;
    Talker talker(line.Master(), g_flood);
    std::printf(
        "| output s | CPU ms per s of output | worst timer delay ms | bytes held back | "
        "characters kept | MB/s taken |\n|---|---|---|---|---|---|\n");
    const double started = ProcessCpuSeconds();
    double before = started;
    long long sentBefore = 0;
    talker.Start();
    RunFor(seconds, [&](int at) {
        const double now = ProcessCpuSeconds();
        std::printf("| %d-%d | %.1f | %lld | %lld | %d | %.1f |\n", at - kSliceSeconds, at,
                    (now - before) * 1000 / kSliceSeconds,
                    static_cast<long long>(lateness.TakeWorst()), talker.HeldBack(),
                    pane.View()->document()->characterCount(),
                    static_cast<double>(talker.Sent() - sentBefore) / kSliceSeconds / 1e6);
        sentBefore = talker.Sent();
        std::fflush(stdout);
        before = now;
    });
    talker.Stop();
    const double cpu = (ProcessCpuSeconds() - started) / seconds;
    pane.Leave();
    return cpu;
}

// The least possible host: the same stream read from the line and dropped.
double FloorRun(int seconds) {
    CPseudoTerminal line;
    if (!line.Open()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", line.Error().c_str());
        std::exit(1);
    }
    const int fd = ::open(line.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buffer[4096];
        while (!stop) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 100) > 0) {
                while (::read(fd, buffer, sizeof buffer) > 0) {
                }
            }
        }
    });
    Talker talker(line.Master(), g_flood);
    const double started = ProcessCpuSeconds();
    talker.Start();
    RunFor(seconds, [](int) {});
    talker.Stop();
    stop = true;
    reader.join();
    ::close(fd);
    return (ProcessCpuSeconds() - started) / seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--flood") {
        g_flood = true;
        first = 2;
    }
    const int seconds = argc > first ? std::max(kSliceSeconds, std::atoi(argv[first])) : 60;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (g_flood) {
        std::printf(
            "The monitor pane, %d s of a stream without line feeds as fast as the "
            "pseudo-terminal takes it\n\n",
            seconds);
    } else {
        std::printf("The monitor pane, %d s of a %d-baud line without line feeds (%d bytes/s)\n\n",
                    seconds, kBaud, kBytesPerSecond);
    }
    const double pane = PaneRun(seconds / kSliceSeconds * kSliceSeconds);
    const double floor = FloorRun(kFloorSeconds);
    std::printf(
        "\n| host | CPU ms per s of output | ratio to the least possible host |\n"
        "|---|---|---|\n| the monitor pane | %.1f | %.1f |\n"
        "| least possible host (read and drop) | %.1f | 1.0 |\n",
        pane * 1000, floor > 0 ? pane / floor : 0.0, floor * 1000);
    return 0;
}
