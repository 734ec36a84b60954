#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class CSerialPort;
class CSignalWatch;
struct LoadOptions;

// What the monitor watches for and how it shows the board's bytes.
struct MonitorSettings {
    std::optional<std::string> expect;                 // success once this has arrived
    std::optional<std::chrono::milliseconds> timeout;  // the end, a failure with expect
    bool raw = false;                                  // bytes as they come, unescaped
};

// How a monitor ended: the exit status, and the termination signal that ended it (0 for none),
// for the caller to raise again once it has let the port go.
struct MonitorEnd {
    int status = 0;
    int signal = 0;
};

// The terminal that follows a download: the board's bytes to standard output as they come,
// standard input's bytes to the line. With input on a terminal, each key goes out at once and
// Ctrl-] ends; other input is sent as it arrives, and its end ends nothing.
class CMonitor {
public:
    static constexpr std::uint8_t kEndKey = 0x1D;  // Ctrl-]
    static constexpr std::size_t kShownLimit = 100;

    // line is the open device, input standard input; out receives the board's bytes, err the
    // monitor's own lines. None of them is owned.
    CMonitor(int line, int input, std::FILE* out, std::FILE* err, MonitorSettings settings);

    // Runs until the expected text arrives, the time is up, the end key is typed, the line
    // hangs up or a watched signal arrives; input on a terminal is in raw mode meanwhile and
    // set back on every one of these ways out.
    MonitorEnd Run(CSignalWatch& signals, bool inputIsTerminal);

    // Stays on port after a successful download at downloadBaud: sets the line to the
    // monitor's rate when it differs, runs the monitor, closes the port, and ends the program
    // the way a termination signal asked. Returns the exit status.
    static int Attend(CSerialPort& port, std::int32_t downloadBaud, const LoadOptions& options,
                      std::FILE* out, std::FILE* err);

    // The board's bytes as shown: printable ASCII, CR, LF and tab as they are, any other byte as
    // \xNN; with raw, every byte as it is.
    static std::string Show(std::string_view bytes, bool raw);
    // Show's text cut to about limit characters, its middle left out, no escape split.
    static std::string Shorten(std::string_view bytes, std::size_t limit);

private:
    // Sends what waits, waiting a little for the line to take it.
    void Flush(std::string& pending);
    // Takes bytes from the line; false when the line has hung up.
    bool TakeFromLine();
    bool Expected() const;
    MonitorEnd Unmet(const std::string& why);

    int m_line;
    int m_input;
    std::FILE* m_out;
    std::FILE* m_err;
    MonitorSettings m_settings;
    std::string m_received;        // what the board sent, for the expected text and the report
    std::uint64_t m_total = 0;     // bytes the board sent in all
    std::size_t m_searchFrom = 0;  // where in m_received the expected text may still start
};
