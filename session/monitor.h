#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/non_blocking_writer.h"
#include "base/stream_matcher.h"

// What the monitor watches for and how it shows the board's bytes.
struct MonitorSettings {
    std::optional<std::string> expect;                     // success once this has arrived
    std::optional<std::chrono::duration<double>> timeout;  // the end, a failure with expect
    bool raw = false;                                      // bytes as they come, unescaped
};

// How a monitor ended.
struct MonitorEnd {
    enum class Kind {
        kExpected,      // the expected text arrived
        kTimeUp,        // the time ran out with nothing expected: the planned end
        kEndKey,        // the end key was typed with nothing expected
        kUnmet,         // the expected text did not come, or the line hung up
        kStopped,       // the stop descriptor became readable
        kOutputFailed,  // the board's bytes could not be written to the output
    };
    Kind kind = Kind::kExpected;
    int status = 0;  // the exit status this ending stands for: 0 or 1
    // kUnmet: what did not come and why, and what did ("\"Ready\" did not arrive; not within
    // 1 s; 10 bytes arrived: ..."), for one line of its own.
    std::string report;
    int error = 0;  // kOutputFailed: the system's error
    // Bytes of the board's shown text that the output had not taken by the end.
    std::uint64_t unshown = 0;
    // Bytes of input that the line had not taken by the end, or that keys typed while it took
    // nothing left no room for.
    std::uint64_t unsent = 0;
    // The output's last line is open: the last byte it took was no line feed.
    bool openLine = false;
};

// The terminal that follows a download: the board's bytes to the output as they come, the
// input's bytes to the line. With keys (a terminal's keys as input), Ctrl-] ends, and so does
// the terminal's loss (hang-up, EIO or its end), which leaves nobody to type it; other input is
// sent as it arrives, and its end ends nothing. Works on descriptors it does not own and shows
// nothing itself: the caller puts a terminal in raw mode and tells the user how it ended.
//
// Nothing here waits on one descriptor alone: the line, the input, the output and the stop are
// watched together, the output is written without blocking (CNonBlockingWriter), and what waits
// for the output or for the line is bounded. While the output takes nothing the line is not read
// (the board's bytes wait in the system, and a board that keeps talking is held by its flow
// control or loses what its own driver drops), but keys, the stop and the time still count.
class CMonitor {
public:
    static constexpr std::uint8_t kEndKey = 0x1D;  // Ctrl-]
    static constexpr std::size_t kShownLimit = 100;
    // The shown text that may wait for the output before the line is left unread.
    static constexpr std::size_t kOutputLimit = 64 * 1024;
    // Input that may wait for the line: piped input is then left unread, while keys are still
    // read, for the end key, and the rest dropped and counted.
    static constexpr std::size_t kLineLimit = 64 * 1024;

    // line is the open device, input what the user sends, output where the board's bytes go;
    // stop (-1: none) ends the monitor when it becomes readable, and is never read. The line
    // must not block; input and output may (input is read only when it has bytes, and the
    // output is written through a description of the monitor's own).
    CMonitor(int line, int input, int output, int stop, MonitorSettings settings);

    // Runs until the expected text arrives, the time is up, the end key is typed, the line
    // hangs up, the output fails or a stop comes. After a stop, Run goes on where it was (the
    // time counted from the first Run). The expected text and a hung-up line end once the
    // output has taken what came before them, unless the time, the end key or a stop comes
    // first; the other ends come at once.
    MonitorEnd Run(bool keys);

    // The board's bytes as shown: printable ASCII, CR, LF and tab as they are, any other byte as
    // \xNN; with raw, every byte as it is.
    static std::string Show(std::string_view bytes, bool raw);
    // Show's text cut to about limit characters, its middle left out, no escape split.
    static std::string Shorten(std::string_view bytes, std::size_t limit);
    // Seconds as the user gave them, in as many digits as they need ("0.0004", "1.5", "2").
    static std::string Seconds(std::chrono::duration<double> seconds);

private:
    // The board's latest bytes, kept for the report of what arrived; older ones are let go.
    static constexpr std::size_t kKeptBytes = 64 * 1024;

    // What one system's engine keeps beyond this (the Windows engine's reader of piped input).
    struct SystemState;

    enum class Step { kMore, kFailed };
    // Writes what the output takes now.
    Step WriteOutput();
    // Reads from the line what the output has room for, looking for the expected text.
    void TakeFromLine();
    // Sends what the line takes now; false when the line has failed.
    bool SendToLine();
    // Reads the input; true when the end key came.
    bool TakeInput(bool keys);
    // Bytes the line gave: shown, kept for the report, looked through for the expected text.
    void TookFromLine(std::string_view bytes);
    // Bytes the input gave: sent up to the end key (with keys) as far as the line has room, the
    // rest counted as dropped; true when the end key came.
    bool Typed(std::string_view bytes, bool keys);
    // The end with what was left unshown and unsent counted, after a last try at both.
    MonitorEnd Finish(MonitorEnd end);
    MonitorEnd TimeUp() const;
    MonitorEnd Unmet(const std::string& why) const;
    // The user left, by the end key (endKey) or by losing the terminal: the end already
    // decided if there is one, else a plain end, or an unmet one when a text was expected.
    MonitorEnd UserLeft(bool endKey);

    int m_line;
    int m_input;
    int m_stop;
    CNonBlockingWriter m_output;
    MonitorSettings m_settings;
    CStreamMatcher m_matcher;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_started = false;
    bool m_inputOpen = true;
    bool m_lineDown = false;
    std::optional<MonitorEnd> m_end;        // decided; waits for the output to take what came first
    std::string m_toOutput;                 // shown text not yet taken by the output
    char m_lastShown = '\n';                // the last byte the output took
    std::string m_toLine;                   // input not yet taken by the line
    std::uint64_t m_dropped = 0;            // keys dropped for want of room
    std::string m_received;                 // the board's latest bytes, for the report
    std::uint64_t m_total = 0;              // bytes the board sent in all
    std::shared_ptr<SystemState> m_system;  // made by the system's engine when it needs it
};
