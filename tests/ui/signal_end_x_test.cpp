// The real window program ended by a signal while it holds the board's line, through a real X
// server (Xvfb): during a download, and while the monitor pane watches the program the download
// started. For each case the program runs as its own process with its port on a simulated board,
// Download is pressed by its key (Alt+D) through XTEST, and once the port is held the test sends
// the signal. The program must put the line back as it found it, remove its lock file and end as
// that signal ends a program.
//   ui_signal_end_x_test LOADER SIM FADE.HEX HELLO.HEX
//
// Every wait is bounded; the whole run is cut off at a hard limit, which kills the X server, the
// boards and the program with it.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/uucp_lock.h"
#include "support/child_process.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"
#include "x_input_driver.h"
#include "x_test_support.h"

namespace {

using xtest::DieWithParent;
using xtest::WaitUntil;

constexpr unsigned kHardLimitSeconds = 150;  // the whole run, then everything is killed
constexpr int kStartMs = 15000;              // for the X server and the program to start
constexpr int kStepMs = 10000;               // for the port to be taken, the program to end
constexpr int kRunMs = 20000;                // for the board's program to greet

const std::string kListening = "program: Type something; it comes back.";

[[noreturn]] void OnHardLimit(int) {
    static const char kMessage[] = "FAIL: the hard time limit was reached\n";
    if (::write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
        // The exit status tells.
    }
    ::_exit(1);
}

enum class Phase { kDownload, kMonitor };

struct Case {
    int signal;
    const char* signalName;
    Phase phase;
};

bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class Runner {
public:
    Runner(std::string loader, std::string sim, std::filesystem::path fade,
           std::filesystem::path hello, XInputDriver& x)
        : m_loader(std::move(loader)),
          m_sim(std::move(sim)),
          m_fade(std::move(fade)),
          m_hello(std::move(hello)),
          m_x(x) {}

    bool Run(const Case& c, const std::filesystem::path& work) {
        m_what =
            std::string(c.signalName) +
            (c.phase == Phase::kDownload ? " during a download" : " while the monitor watches");
        const bool monitor = c.phase == Phase::kMonitor;
        childprocess::Options boardOptions;
        boardOptions.childSetup = DieWithParent;
        // The download case's board takes the file slowly enough to be caught in the middle.
        SimProcess board(
            m_sim,
            monitor ? std::vector<std::string>{"--run", "--echo-output", "--idle-timeout", "0"}
                    : std::vector<std::string>{"--baud", "2400", "--idle-timeout", "0"},
            boardOptions);
        if (board.Device().empty()) {
            return Fail("the simulated board did not start");
        }
        const std::optional<termios> found = xtest::LineSettingsOf(board.Device());
        if (!found) {
            return Fail("cannot read the settings of " + board.Device());
        }
        const std::filesystem::path file = work / (monitor ? "hello.hex" : "fade.hex");
        if (!WriteFiles(work, board.Device(), monitor, file)) {
            return Fail("cannot write the program's files in " + work.string());
        }
        childprocess::Options options;
        options.environment = {{"XDG_CONFIG_HOME", (work / "config").string()},
                               {"XDG_RUNTIME_DIR", work.string()}};
        options.discardOutput = true;
        const std::string workPath = work.string();
        options.childSetup = [workPath] {
            DieWithParent();
            // A test run in the background, or under nohup, passes its ignored signals on: the
            // program is to meet them as a program started from a desktop does.
            for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
                ::signal(signal, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir(workPath.c_str()) != 0) {
                ::_exit(126);
            }
        };
        childprocess::Running loader({m_loader, file.string()}, options);
        if (!loader.Started()) {
            return Fail(m_loader + " did not start");
        }
        if (!PressDownload(loader.Pid())) {
            return false;
        }
        std::string lockPath;
        if (!WaitUntil([&] { return CUucpLock().Holder(board.Device(), lockPath) == loader.Pid(); },
                       kStepMs)) {
            return Fail("the program did not take the port");
        }
        if (monitor ? !WaitForListening(board) : !WaitForChangedLine(board.Device(), *found)) {
            return false;
        }
        ::kill(loader.Pid(), c.signal);
        const int status = loader.WaitForExit(kStepMs);
        if (status != 128 + c.signal) {
            return Fail(status < 0 ? "the program still runs"
                                   : "the program ended with status " + std::to_string(status) +
                                         ", not " + std::to_string(128 + c.signal));
        }
        const std::optional<termios> after = xtest::LineSettingsOf(board.Device());
        if (!after || !SameLine(*found, *after)) {
            return Fail("the board's line does not have the settings it had before");
        }
        std::error_code error;
        if (std::filesystem::exists(lockPath, error) || CUucpLock().Holder(board.Device()) != 0) {
            return Fail("the lock file " + lockPath + " is still there");
        }
        std::printf("ok: %s: status %d, the line as found, no lock file\n", m_what.c_str(), status);
        return true;
    }

private:
    bool Fail(const std::string& why) const {
        std::fprintf(stderr, "FAIL: %s: %s\n", m_what.c_str(), why.c_str());
        return false;
    }

    bool WriteFiles(const std::filesystem::path& work, const std::string& device, bool monitor,
                    const std::filesystem::path& file) const {
        std::error_code error;
        std::filesystem::create_directories(work / "config", error);
        std::filesystem::copy_file(monitor ? m_hello : m_fade, file,
                                   std::filesystem::copy_options::overwrite_existing, error);
        std::ofstream profile(work / "config" / "z417-loader.INI", std::ios::trunc);
        if (monitor) {
            profile << "[Port]\nBaudrate=19200\nPort=" << device
                    << "\nDestination=2\n[Window]\nMonitor=1\nMonitorBaud=9600\n";
        } else {
            profile << "[Port]\nBaudrate=2400\nPort=" << device << "\n[Window]\nMonitor=0\n";
        }
        profile.close();
        return !error && profile.good();
    }

    // The file given on the command line is armed; Alt+D downloads it once the window has the
    // keyboard.
    bool PressDownload(pid_t loader) {
        unsigned long main = 0;
        if (!WaitUntil(
                [&] {
                    for (const XInputDriver::Window& window : m_x.WindowsOf(loader)) {
                        if (window.title == "Z417 Loader") {
                            main = window.id;
                        }
                    }
                    return main != 0 && m_x.Focus() == main;
                },
                kStartMs)) {
            return Fail("the main window did not show with the keyboard");
        }
        if (!m_x.Chord({"Alt_L", "d"})) {
            return Fail("no Alt or D key on this server");
        }
        return true;
    }

    // The download has set the line for itself and sends; the signal comes some blocks in.
    bool WaitForChangedLine(const std::string& device, const termios& found) {
        if (!WaitUntil(
                [&] {
                    const std::optional<termios> now = xtest::LineSettingsOf(device);
                    return now && !SameLine(*now, found);
                },
                kStepMs)) {
            return Fail("the download did not set the line");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }

    // The board's program runs and the monitor pane has the line.
    bool WaitForListening(SimProcess& board) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (board.ReadLine(kRunMs) == kListening) {
                return true;
            }
        }
        return Fail("the board's program did not greet");
    }

    std::string m_loader;
    std::string m_sim;
    std::filesystem::path m_fade;
    std::filesystem::path m_hello;
    XInputDriver& m_x;
    std::string m_what;
};

}  // namespace

int main(int argc, char* argv[]) {
    ::signal(SIGALRM, OnHardLimit);
    ::alarm(kHardLimitSeconds);
    if (argc < 5) {
        std::fprintf(stderr, "usage: ui_signal_end_x_test LOADER SIM FADE.HEX HELLO.HEX\n");
        return 2;
    }
    const hexfixture::TempDir workDir;  // removed, with all in it, on every way out of main
    const std::filesystem::path& work = workDir.Path();

    xtest::Display display;
    if (!display.Start(kStartMs)) {
        return 1;
    }
    XInputDriver x;
    if (!x.Open(display.Name())) {
        std::fprintf(stderr, "FAIL: no connection to %s with XTEST\n", display.Name().c_str());
        return 1;
    }
    Runner runner(std::filesystem::absolute(argv[1]).string(),
                  std::filesystem::absolute(argv[2]).string(), std::filesystem::absolute(argv[3]),
                  std::filesystem::absolute(argv[4]), x);
    static const Case kCases[] = {
        {SIGTERM, "SIGTERM", Phase::kDownload}, {SIGHUP, "SIGHUP", Phase::kDownload},
        {SIGINT, "SIGINT", Phase::kDownload},   {SIGTERM, "SIGTERM", Phase::kMonitor},
        {SIGHUP, "SIGHUP", Phase::kMonitor},    {SIGINT, "SIGINT", Phase::kMonitor},
    };
    int failed = 0;
    for (const Case& c : kCases) {
        if (!runner.Run(c, work)) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
