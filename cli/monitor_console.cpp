#include "cli/monitor_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/console_screen.h"
#include "base/non_blocking_writer.h"
#include "base/signal_watch.h"
#include "base/terminal_mode.h"
#include "cli/cli_port_problem_text.h"
#include "cli/command_line.h"
#include "session/monitor.h"

namespace {

// The signals the monitor takes as events: every one that would end the program, and the stop
// and continue signals, so that a stopped monitor leaves a cooked terminal to the shell and
// takes raw mode back when it goes on.
std::vector<int> WatchedSignals() {
    std::vector<int> signals = CSignalWatch::EndingSignals();
    for (const int signal : CSignalWatch::StopAndContinue()) {
        signals.push_back(signal);
    }
    return signals;
}

// How the monitor ended, where its end code alone does not say it all: what did not come, and
// what the output or the line did not take.
void TellEnd(const MonitorEnd& end, std::FILE* err) {
    switch (end.kind) {
        case MonitorEnd::Kind::kUnmet:
            std::fprintf(err, "z417-load: %s\n", end.report.c_str());
            break;
        case MonitorEnd::Kind::kOutputFailed:
            std::fprintf(err, "z417-load: error writing to standard output: %s\n",
                         std::strerror(end.error));
            break;
        default:
            break;
    }
    if (end.unshown > 0) {
        std::fprintf(err,
                     "z417-load: %llu bytes of the board's text were not written: standard "
                     "output did not take them\n",
                     static_cast<unsigned long long>(end.unshown));
    }
    if (end.unsent > 0) {
        std::fprintf(err,
                     "z417-load: %llu bytes of input were not sent: the line did not take them\n",
                     static_cast<unsigned long long>(end.unsent));
    }
}

}  // namespace

int CMonitorConsole::Attend(CSystemSerialPort& port, std::int32_t downloadBaud,
                            const LoadOptions& options, std::FILE* out, std::FILE* err) {
    // Without the watcher a signal would end the program with the terminal left raw. A signal
    // that came since the download ended is still pending, and is taken by this watcher.
    CSignalWatch signals(WatchedSignals());
    if (!signals.Valid()) {
        std::fprintf(err, "z417-load: the monitor cannot watch for signals\n");
        port.Close();
        return 1;
    }
    const std::int32_t rate = options.monitorBaud.value_or(downloadBaud);
    if (rate != downloadBaud) {
        const LinkStatus set =
            port.Configure(port.LineInForce().AtRate(static_cast<std::uint32_t>(rate)));
        if (!set.Ok()) {
            const std::string reason =
                set.problem ? CCliPortProblemText().Reason(*set.problem) : std::strerror(set.error);
            std::fprintf(err, "z417-load: %s cannot be set to %d baud for the monitor: %s\n",
                         port.DevicePath().c_str(), rate, reason.c_str());
            port.Close();
            return 1;
        }
    }
    const bool terminal = CConsoleScreen::IsTerminal(STDIN_FILENO);
    if (!options.quiet) {
        std::fprintf(err, "z417-load: monitoring %s at %d baud%s\n", port.DevicePath().c_str(),
                     rate, terminal ? "; Ctrl-] ends" : "");
    }
    MonitorSettings settings;
    settings.expect = options.expect;
    settings.raw = options.raw;
    if (options.timeoutSeconds) {
        settings.timeout = std::chrono::duration<double>(*options.timeoutSeconds);
    }
    // The monitor writes the board's bytes to the descriptor itself: what the stream holds goes
    // first.
    std::fflush(out);
    if (std::ferror(out) != 0) {
        port.Close();
        return 1;  // the caller reports the failed standard output
    }
    MonitorEnd end;
    int signal = 0;
    {
        // Each key at once, for the length of the monitor only.
        CTerminalMode mode;
        const bool keys = terminal && mode.EnterRaw(STDIN_FILENO);
        CMonitor monitor(port.Descriptor(), STDIN_FILENO, ::fileno(out), signals.Descriptor(),
                         settings);
        while ((end = monitor.Run(keys)).kind == MonitorEnd::Kind::kStopped) {
            const int taken = signals.Take();
            if (CSignalWatch::IsStop(taken)) {
                // Stopped with the terminal as the shell expects it; raw again once continued.
                mode.Suspend();
                CSignalWatch::Reraise(taken);
                mode.Resume();
            } else if (CSignalWatch::IsContinue(taken)) {
                // Continued after a stop nobody told us of (SIGSTOP): the shell may have put
                // its own settings on the terminal meanwhile.
                mode.Resume();
            } else if (taken != 0) {
                signal = taken;
                break;
            }
        }
    }  // the terminal and standard output as they were found
    port.Close();
    // Shown text that ends without a line feed gets one, so that what follows (a shell's prompt,
    // a log's next line) starts on a line of its own. Raw bytes stay as the board sent them, and
    // an output that takes nothing now is not waited for.
    if (end.openLine && !options.raw && end.unshown == 0) {
        [[maybe_unused]] const ssize_t ended = CNonBlockingWriter(::fileno(out)).Write("\n");
    }
    if (signal != 0) {
        // The terminal and the port are put back: the signal may end the program now.
        std::fflush(out);
        std::fflush(err);
        CSignalWatch::Reraise(signal);
        return 1;
    }
    TellEnd(end, err);
    return end.status;
}
