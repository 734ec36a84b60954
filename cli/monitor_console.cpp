#include "cli/monitor_console.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/console_screen.h"
#include "base/signal_watch.h"
#include "base/terminal_mode.h"
#include "cli/cli_port_problem_text.h"
#include "cli/command_line.h"
#include "download/transfer.h"
#include "session/monitor.h"

int CMonitorConsole::Attend(CSystemSerialPort& port, std::int32_t downloadBaud,
                            const LoadOptions& options, CSignalWatch& signals, std::FILE* out,
                            std::FILE* err) {
    // Without the watcher a signal would end the program with the terminal left raw.
    if (!signals.Valid()) {
        std::fprintf(err, "z417-load: the monitor cannot watch for signals\n");
        port.Close();
        return 1;
    }
    const std::int32_t rate = options.monitorBaud.value_or(downloadBaud);
    if (rate != downloadBaud) {
        const LinkStatus set = port.Configure(CTransfer::DownloadLine(rate));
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
        settings.timeout =
            std::chrono::milliseconds(std::llround(*options.timeoutSeconds * 1000.0));
    }
    // The monitor writes the board's bytes to the descriptor itself: what the stream holds goes
    // first.
    std::fflush(out);
    if (std::ferror(out) != 0) {
        port.Close();
        return 1;  // the caller reports the failed standard output
    }
    MonitorEnd end;
    {
        // Each key at once, for the length of the monitor only.
        CTerminalMode mode;
        const bool keys = terminal && mode.EnterRaw(STDIN_FILENO);
        end =
            CMonitor(port.Descriptor(), STDIN_FILENO, ::fileno(out), signals.Descriptor(), settings)
                .Run(keys);
    }
    port.Close();
    switch (end.kind) {
        case MonitorEnd::Kind::kUnmet:
            std::fprintf(err, "z417-load: %s\n", end.report.c_str());
            break;
        case MonitorEnd::Kind::kOutputFailed:
            std::fprintf(err, "z417-load: error writing to standard output: %s\n",
                         std::strerror(end.error));
            break;
        case MonitorEnd::Kind::kStopped:
            // The terminal and the port are put back: the signal may end the program now.
            std::fflush(out);
            std::fflush(err);
            CSignalWatch::Reraise(signals.Take());
            break;
        default:
            break;
    }
    return end.status;
}
