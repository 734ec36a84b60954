#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the monitor watches for and how it shows the board's bytes.
struct MonitorSettings {
    std::optional<std::string> expect;                 // success once this has arrived
    std::optional<std::chrono::milliseconds> timeout;  // the end, a failure with expect
    bool raw = false;                                  // bytes as they come, unescaped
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
};

// The terminal that follows a download: the board's bytes to the output as they come, the
// input's bytes to the line. With keys (a terminal's keys as input), Ctrl-] ends; other input is
// sent as it arrives, and its end ends nothing. Works on descriptors it does not own and shows
// nothing itself: the caller puts a terminal in raw mode and tells the user how it ended.
class CMonitor {
public:
    static constexpr std::uint8_t kEndKey = 0x1D;  // Ctrl-]
    static constexpr std::size_t kShownLimit = 100;

    // line is the open device, input what the user sends, output where the board's bytes go;
    // stop (-1: none) ends the monitor when it becomes readable, and is never read.
    CMonitor(int line, int input, int output, int stop, MonitorSettings settings);

    // Runs until the expected text arrives, the time is up, the end key is typed, the line
    // hangs up, the output fails or a stop comes.
    MonitorEnd Run(bool keys);

    // The board's bytes as shown: printable ASCII, CR, LF and tab as they are, any other byte as
    // \xNN; with raw, every byte as it is.
    static std::string Show(std::string_view bytes, bool raw);
    // Show's text cut to about limit characters, its middle left out, no escape split.
    static std::string Shorten(std::string_view bytes, std::size_t limit);

private:
    // Sends what waits, waiting a little for the line to take it.
    void Flush(std::string& pending);
    enum class Taken { kMore, kHungUp, kOutputFailed };
    // Takes bytes from the line and shows them on the output.
    Taken TakeFromLine();
    bool Expected() const;
    MonitorEnd Unmet(const std::string& why) const;

    int m_line;
    int m_input;
    int m_output;
    int m_stop;
    int m_outputError = 0;
    MonitorSettings m_settings;
    std::string m_received;        // what the board sent, for the expected text and the report
    std::uint64_t m_total = 0;     // bytes the board sent in all
    std::size_t m_searchFrom = 0;  // where in m_received the expected text may still start
};
