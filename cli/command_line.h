#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "download/image_format.h"
#include "download/reset_choice.h"

// How a download shows its progress on standard error: the bar on a terminal and a line at each
// tenth elsewhere (auto), always the bar, always the lines, or nothing.
enum class ProgressStyle { kAuto, kBar, kLines, kNone };

// What the user asked for on the command line. Port, baud rate and destination are empty when
// not given, so that the profile's values apply.
struct LoadOptions {
    std::optional<std::string> port;
    std::optional<std::int32_t> baudRate;
    std::optional<std::int32_t> destination;
    bool dryRun = false;
    bool force = false;  // send a file with problems anyway
    bool verbose = false;
    bool quiet = false;
    bool listPorts = false;
    std::optional<ProgressStyle> progress;  // --progress; auto when empty, none with -q
    // --list-ports as JSON; for a download, its record as one JSON object on standard output
    bool json = false;
    // --monitor: stay on the line as a terminal after a successful download.
    bool monitor = false;
    std::optional<std::int32_t> monitorBaud;  // the terminal's rate; the download's when empty
    std::optional<std::string> expect;        // end with success once this text has arrived
    std::optional<double> timeoutSeconds;     // end after this long (a failure with --expect)
    bool raw = false;                         // the board's bytes as they are, unescaped
    std::string file;                         // "-": standard input
    std::optional<ImageFormat> format;        // --format; found from the file's content when empty
    std::optional<int> offset;                // --offset: the address of a binary file's first byte
    // Every port named by -p (given several times) and --ports, in order; port above holds the
    // only one when there is exactly one. "usb" stands for every USB serial adapter.
    std::vector<std::string> ports;
    std::optional<std::string> reportPath;    // --report: one record per board appended here
    bool wait = false;                        // --wait: download to each board as it is plugged in
    std::optional<double> retryAfterSeconds;  // --retry-after with --wait, fractions allowed
    std::optional<std::string> operatorName;  // --operator: the records' operator, else the login
    // The reset before the sync byte; each empty when not given, so that the profile's applies.
    std::optional<ResetChoice::Line> resetLine;          // --reset
    std::optional<std::uint32_t> resetWidthMs;           // --reset-width
    std::optional<ResetChoice::Polarity> resetPolarity;  // --reset-polarity
    std::optional<std::string> resetCommand;             // --reset-command
    std::optional<std::uint32_t> resetTimeoutMs;         // --reset-timeout, given in seconds
    std::optional<ResetChoice::After> after;             // --after: the lines after a download
};

// Parses the command line of z417-load. Help and version end the program with status 0, usage
// errors with status 2 after one line naming the error and one pointing to --help.
class CCommandLine {
public:
    // The program's exit statuses: everything done, a failure (a board not loaded, a file not
    // read), a command line that cannot mean anything.
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    static constexpr int kUsageError = 2;

    // Returns true when the program should go on with Options(); otherwise ExitCode() tells how
    // it ends, and everything to say has been written to out or err.
    bool Parse(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

    const LoadOptions& Options() const { return m_options; }
    int ExitCode() const { return m_exitCode; }

    // The largest destination code: the final header carries it as one byte.
    static constexpr std::int32_t kMaxDestinationCode = 0xFF;
    // "sram" is 2, "eeprom" is 1 (either in any case), any other destination a decimal code
    // from 0 to kMaxDestinationCode.
    static std::optional<std::int32_t> ParseDestination(const std::string& text);
    // A destination as Setup's profile holds it: any signed 32-bit decimal code, which reaches
    // the download as it stands (the final header takes its low byte).
    static std::optional<std::int32_t> ParseStoredDestination(const std::string& text);
    // What ParseDestination takes, for the refusal of what it does not.
    static std::string DestinationForms();
    // A positive decimal number that fits a signed 32-bit integer.
    static std::optional<std::int32_t> ParseBaudRate(const std::string& text);
    // An image address 0-FFFF in hex digits, with or without 0x.
    static std::optional<int> ParseOffset(const std::string& text);
    // A positive decimal number of seconds, fractions allowed, at most a day.
    static std::optional<double> ParseSeconds(const std::string& text);

    // The usage error's two lines: "z417-load: <what>" and the one pointing to --help.
    static void PrintUsageError(std::FILE* err, const std::string& what);

private:
    int UsageError(std::FILE* err, const std::string& what);

    LoadOptions m_options;
    int m_exitCode = 0;
};
