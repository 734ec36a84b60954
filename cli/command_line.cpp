#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include <CLI/CLI.hpp>
#include "base/single_value_options.h"
#include "cli/command_line_help.h"
#include "cli/production_run.h"
#include "download/binary_reader.h"
#include "download/image_file.h"
#include "download/protocol.h"
#include "session/board_report.h"

namespace {

constexpr const char* kProgramName = "z417-load";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A whole decimal number, optionally signed; nothing before or after it.
std::optional<std::int32_t> ParseDecimal(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (first == last || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// The parser's own messages in the program's voice: a sentence that starts with a capital
// ("The following argument was not expected: x") starts in lower case, as the program's own do;
// a name in capitals (FILE) stays.
// The port name that asks for the list of the ports.
constexpr const char* kAskedPort = "?";

std::string InOwnVoice(std::string message) {
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) != 0 &&
        std::islower(static_cast<unsigned char>(message[1])) != 0) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    return message;
}

// What the parser took as text, before each value is checked and converted.
struct GivenTexts {
    std::vector<std::string> ports;
    std::string progress;
    std::vector<std::string> portLists;
    std::string baud;
    std::string destination;
    std::string monitorBaud;
    std::string timeout;
    std::string report;
    std::string retryAfter;
    std::string format;
    std::string offset;
    std::string resetLine;
    std::string resetWidth;
    std::string resetPolarity;
    std::string resetTimeout;
    std::string after;
};

std::string HelpFooter() {
    return CCommandLineHelp::Defaults() + CCommandLineHelp::PortNames() +
           "usb:VID:PID (hexadecimal) and serial:NUMBER name the one USB serial adapter\n"
           "with that id or serial number, whichever device it became.\n"
           "--list-ports prints one port a line (--json: a JSON array); with -p it describes\n"
           "that port alone, a pseudo-terminal included.\n"
           "Several ports (-p given several times, or --ports) get the file at once, one\n"
           "line each on standard error; --ports usb names every USB serial adapter.\n"
           "--report appends one record per board: CSV for FILE.csv, JSON Lines for\n"
           "FILE.jsonl; each names the run, the station, the operator (--operator, else the\n"
           "login name) and the loader's version.\n" +
           CCommandLineHelp::Station() +
           "FILE '-' reads the HEX file from standard input; the reader's texts then name it '-'.\n"
           "FILE is Intel HEX, S-records or binary as --format says, else as its content\n"
           "shows: ':' first is HEX, 'S' and a digit S-records, an empty file HEX, anything\n"
           "else binary (unless the name ends in .hex or an S-record extension). --offset\n"
           "places a binary at ADDR (hex), 0 when not given.\n"
           "Z417_PORT, Z417_BAUD and Z417_DESTINATION, when set, replace the profile's values;\n"
           "options replace both; -v names where each setting came from.\n"
           "A file with problems (lines that are no valid record, no end record, data records\n"
           "after an upper address) is not sent unless --force is given; --dry-run lists them.\n"
           "--monitor shows what the board sends after the download on standard output\n"
           "(other bytes than printable ASCII, CR, LF and tab as \\xNN unless --raw) and sends\n"
           "it standard input: a terminal's keys one by one (Ctrl-] ends), other input as it\n"
           "arrives (its end does not end the monitor). --expect ends it with status 0 once\n"
           "TEXT has arrived; --timeout ends it after SECONDS, with status 1 when TEXT was\n"
           "expected and had not arrived.\n"
           "The HEX reader's texts go to standard output, everything else to standard error.\n"
           "--progress auto (the default) draws the bar on a terminal and writes a line at\n"
           "each tenth of the bytes elsewhere (a pipe, a file, an IDE's console, TERM=dumb).\n"
           "Exit status: 0 success, 1 failure (also a file with problems, any board failed,\n"
           "a board that is not there however it is named), 2 usage error.";
}

// The options of the link and of what is done: port, rate, destination, dry run, listing.
void AddLinkOptions(CLI::App& app, LoadOptions& options, GivenTexts& given) {
    app.add_option(
           "-p,--port", given.ports,
           "serial port name, device path, usb:VID:PID or serial:NUMBER; again for more boards")
        ->allow_extra_args(false)
        ->type_name("PORT");
    app.add_option("--ports", given.portLists,
                   "several ports at once, or usb for every USB adapter")
        ->allow_extra_args(false)
        ->type_name("A,B,...");
    app.add_option("-b,--baud", given.baud, "baud rate")->type_name("RATE");
    app.add_option("-d,--destination", given.destination,
                   "sram, eeprom or a destination code from 0 to 255")
        ->type_name("sram|eeprom|CODE");
    app.add_flag("-n,--dry-run", options.dryRun,
                 "load FILE and show what a download would send, without opening the port");
    app.add_flag("--force", options.force,
                 "send a file with problems (bad lines, no end record, data meant above FFFF) "
                 "anyway");
    auto* verbose =
        app.add_flag("-v,--verbose", options.verbose, "show every block and reply in hex");
    auto* quiet =
        app.add_flag("-q,--quiet", options.quiet, "no progress bar and no line on success");
    verbose->excludes(quiet);
    app.add_option(
           "--progress", given.progress,
           "the bar, a line at each tenth, or none; auto: the bar on a terminal, else lines")
        ->type_name("auto|bar|lines|none")
        ->excludes(quiet);
    app.add_flag("--list-ports", options.listPorts,
                 "list the serial ports of this machine, or the one -p names");
    app.add_flag("--json", options.json,
                 "the ports of --list-ports as JSON; for a download, its record as one JSON "
                 "object on standard output");
}

// The terminal after the download.
void AddMonitorOptions(CLI::App& app, LoadOptions& options, GivenTexts& given) {
    auto* monitor = app.add_flag("--monitor", options.monitor,
                                 "after the download, stay on the line as a terminal");
    monitor->excludes(app.get_option("--list-ports"));
    app.add_option("--monitor-baud", given.monitorBaud, "the terminal's baud rate")
        ->type_name("RATE")
        ->needs(monitor);
    app.add_option("--expect", options.expect,
                   "with --monitor: end with success once TEXT has arrived")
        ->type_name("TEXT")
        ->needs(monitor);
    app.add_option("--timeout", given.timeout, "with --monitor: end after SECONDS")
        ->type_name("SECONDS")
        ->needs(monitor);
    app.add_flag("--raw", options.raw, "with --monitor: show the board's bytes unescaped")
        ->needs(monitor);
}

// The station's: records, boards as they are plugged in.
void AddProductionOptions(CLI::App& app, LoadOptions& options, GivenTexts& given) {
    auto* report = app.add_option("--report", given.report,
                                  "append one record per board to FILE (.csv, .jsonl)")
                       ->type_name("FILE");
    auto* wait =
        app.add_flag("--wait", options.wait,
                     "wait for each board to be plugged in, download, and again until Ctrl-C");
    app.add_option("--operator", options.operatorName,
                   "with --report: the operator the records name (default: the login name)")
        ->type_name("NAME")
        ->needs(report);
    auto* retryAfter =
        app.add_option("--retry-after", given.retryAfter,
                       "with --wait, try a board that did not answer again after SECONDS")
            ->type_name("SECONDS");
    if (!CCommandLineHelp::ListsStation()) {
        // Not offered where there is no station; still known, so that it is refused with why.
        wait->group("");
        retryAfter->group("");
    }
}

// The file, and the reset before the sync byte.
void AddFileAndResetOptions(CLI::App& app, LoadOptions& options, GivenTexts& given) {
    app.add_option("--format", given.format, "FILE's format; found from its content when not given")
        ->type_name("hex|srec|bin");
    app.add_option("--offset", given.offset,
                   "where a binary FILE's first byte goes (hex; default 0)")
        ->type_name("ADDR");
    app.add_option("--reset", given.resetLine, "pulse this modem line to reset the board first")
        ->type_name("dtr|rts|none");
    app.add_option("--reset-width", given.resetWidth,
                   "how long the reset pulse lasts (default 100)")
        ->type_name("MS");
    app.add_option("--reset-polarity", given.resetPolarity,
                   "the line's level during the pulse (default assert)")
        ->type_name("assert|clear");
    app.add_option("--reset-command", options.resetCommand,
                   "run CMD through the shell to reset the board before the sync byte")
        ->type_name("CMD");
    app.add_option("--reset-timeout", given.resetTimeout,
                   "how long the reset command may take (default 5)")
        ->type_name("SECONDS");
    app.add_option("--after", given.after,
                   "after a download: the line's own hang-up on close (default), leave DTR and "
                   "RTS as they are (on Linux this clears the line's hang-up on close, which "
                   "stays so), or "
                   "pulse the --reset line to start the program, then leave them")
        ->type_name("hangup|leave|reset");
    app.add_option("FILE", options.file, "Intel HEX, S-record or binary file to download")
        ->type_name("");
}

// The ports of -p and --ports in order, each --ports value split at its commas here: a list
// split by the parser would take the FILE after it.
std::vector<std::string> PortsOf(const GivenTexts& given) {
    std::vector<std::string> ports = given.ports;
    for (const std::string& list : given.portLists) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = list.find(',', from);
            ports.push_back(list.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
    }
    return ports;
}

std::optional<ProgressStyle> ParseProgress(const std::string& text) {
    const std::pair<const char*, ProgressStyle> styles[] = {{"auto", ProgressStyle::kAuto},
                                                            {"bar", ProgressStyle::kBar},
                                                            {"lines", ProgressStyle::kLines},
                                                            {"none", ProgressStyle::kNone}};
    for (const auto& [name, style] : styles) {
        if (text == name) {
            return style;
        }
    }
    return std::nullopt;
}

// One check of what was given, in the order the checks are made: the first that finds a
// problem names it. option: the check is made only when that option was given (null: always).
struct OptionCheck {
    const char* option;
    std::function<std::string()> problem;  // empty when there is none
};

// A row that converts text into value with parse, or says why it cannot.
template <typename Value, typename Parse>
OptionCheck Converted(const char* option, const std::string& text, std::optional<Value>& value,
                      Parse parse, std::string refusal) {
    return {option, [&text, &value, parse, refusal = std::move(refusal)] {
                value = parse(text);
                return value ? std::string() : refusal + ", not '" + text + "'";
            }};
}

// A row that refuses an empty text for option.
OptionCheck NotEmpty(const char* option, const std::optional<std::string>& text,
                     const char* refusal) {
    return {option,
            [&text, refusal] { return text->empty() ? std::string(refusal) : std::string(); }};
}

std::string CheckPorts(const CLI::App& app, const GivenTexts& given, LoadOptions& options) {
    options.ports = PortsOf(given);
    // "-p ?" asks which ports there are, as other flashers take it: the list.
    const bool asked =
        std::find(options.ports.begin(), options.ports.end(), kAskedPort) != options.ports.end();
    if (asked && options.ports.size() > 1) {
        return "-p ? lists the serial ports; it cannot go with other ports";
    }
    if (asked) {
        options.ports.clear();
        options.listPorts = true;
    }
    for (const std::string& name : options.ports) {
        if (name.empty()) {
            return "the port name must not be empty";
        }
    }
    if (options.ports.size() == 1 && options.ports.front() != "usb") {
        options.port = options.ports.front();
    }
    if (options.listPorts) {
        // Listing sends nothing: an option for a download given with it would be dropped
        // without a word, so it is refused instead.
        const std::string lister = asked ? "-p ?" : "--list-ports";
        for (const char* name :
             {"FILE", "--baud", "--destination", "--dry-run", "--force", "--progress", "--report",
              "--operator", "--wait", "--retry-after", "--format", "--offset", "--reset",
              "--reset-width", "--reset-polarity", "--reset-command", "--reset-timeout",
              "--after"}) {
            if (app.count(name) > 0) {
                return lister + " downloads nothing; " +
                       (std::string(name) == "FILE" ? "a FILE" : name) + " cannot go with it";
            }
        }
    } else if (app.count("FILE") == 0) {
        return "no FILE given";
    }
    return {};
}

// A dry run opens no port: a station would wait for boards it never loads, a report would
// record boards that were never touched, and there is no progress or record to give.
OptionCheck NeedsDownload(const LoadOptions& o) {
    return {"--dry-run", [&o] {
                const char* needsDownload = o.monitor      ? "--monitor"
                                            : o.wait       ? "--wait"
                                            : o.reportPath ? "--report"
                                            : o.progress   ? "--progress"
                                            : o.json       ? "--json"
                                                           : nullptr;
                return needsDownload != nullptr
                           ? std::string(needsDownload) + " needs a download, not a dry run"
                           : std::string();
            }};
}

// What serves one board alone (the monitor's terminal, --json's record) is refused rather than
// dropped where a run serves several boards; orMonitor: the monitor counts against it too.
OptionCheck OneBoard(const char* option, const LoadOptions& o, bool orMonitor,
                     const char* refusal) {
    return {option, [&o, orMonitor, refusal] {
                const bool several = (orMonitor && o.monitor) || CProductionRun::Wanted(o);
                return several ? std::string(refusal) : std::string();
            }};
}

// Checks what was given and converts the texts into options; the first problem found, empty
// when there is none.
std::string CheckGiven(const CLI::App& app, const GivenTexts& given, LoadOptions& o) {
    if (std::string problem = CheckPorts(app, given, o); !problem.empty() || o.listPorts) {
        return problem;
    }
    const std::string seconds = "a number of seconds above 0 and at most 86400";
    const std::vector<OptionCheck> checks = {
        Converted("--format", given.format, o.format, CImageFile::ParseKeyword,
                  "the format must be hex, srec or bin"),
        Converted("--offset", given.offset, o.offset, CCommandLine::ParseOffset,
                  "the offset must be an address from 0 to FFFF in hex"),
        {"--offset",
         [&] {
             return o.format && *o.format != ImageFormat::kBinary
                        ? "--offset places a binary file; it cannot go with --format " +
                              given.format
                        : std::string();
         }},
        {"--report",
         [&] {
             o.reportPath = given.report;
             return CBoardReport::NameProblem(given.report);
         }},
        NotEmpty("--operator", o.operatorName, "--operator needs a name that is not empty"),
        Converted("--retry-after", given.retryAfter, o.retryAfterSeconds,
                  CCommandLine::ParseSeconds, "--retry-after takes " + seconds),
        {"--retry-after",
         [&] { return o.wait ? std::string() : std::string("--retry-after needs --wait"); }},
        Converted("--baud", given.baud, o.baudRate, CCommandLine::ParseBaudRate,
                  "the baud rate must be a positive number"),
        Converted("--progress", given.progress, o.progress, ParseProgress,
                  "--progress takes auto, bar, lines or none"),
        NeedsDownload(o),
        OneBoard("--monitor", o, false,
                 "--monitor watches one board; it cannot go with several ports, --wait or "
                 "--report"),
        // The record of one download is one object on standard output, which a monitor's text
        // or several boards' records would not leave it.
        OneBoard("--json", o, true,
                 "--json writes one download's record on standard output; it cannot go with "
                 "--monitor, several ports, --wait or --report (whose .jsonl file takes the "
                 "records of any number of boards)"),
        Converted("--monitor-baud", given.monitorBaud, o.monitorBaud, CCommandLine::ParseBaudRate,
                  "the monitor's baud rate must be a positive number"),
        NotEmpty("--expect", o.expect, "--expect needs a text that is not empty"),
        Converted("--timeout", given.timeout, o.timeoutSeconds, CCommandLine::ParseSeconds,
                  "the time-out must be " + seconds),
        Converted("--reset", given.resetLine, o.resetLine, ResetChoice::ParseLine,
                  "--reset takes dtr, rts or none"),
        Converted(
            "--reset-width", given.resetWidth, o.resetWidthMs,
            [](const std::string& text) {
                return ResetChoice::ParseMilliseconds(text, ResetChoice::kMaxWidthMs);
            },
            "the reset pulse's width must be 1 to " + std::to_string(ResetChoice::kMaxWidthMs) +
                " ms"),
        Converted("--reset-polarity", given.resetPolarity, o.resetPolarity,
                  ResetChoice::ParsePolarity, "--reset-polarity takes assert or clear"),
        NotEmpty("--reset-command", o.resetCommand,
                 "--reset-command needs a command that is not empty"),
        Converted("--reset-timeout", given.resetTimeout, o.resetTimeoutMs,
                  ResetChoice::ParseTimeout,
                  "the reset command's time-out must be a number of seconds above 0 and at most " +
                      std::to_string(ResetChoice::kMaxTimeoutMs / 1000)),
        Converted("--after", given.after, o.after, ResetChoice::ParseAfter,
                  "--after takes hangup, leave or reset"),
        Converted("--destination", given.destination, o.destination, CCommandLine::ParseDestination,
                  "the destination must be " + CCommandLine::DestinationForms()),
    };
    for (const OptionCheck& check : checks) {
        if (check.option == nullptr || app.count(check.option) > 0) {
            if (std::string problem = check.problem(); !problem.empty()) {
                return problem;
            }
        }
    }
    return {};
}

}  // namespace

std::optional<std::int32_t> CCommandLine::ParseDestination(const std::string& text) {
    const std::string name = Lower(text);
    if (name == "sram") {
        return kSramDestination;
    }
    if (name == "eeprom") {
        return kEepromDestination;
    }
    // The final header carries the code as its one mode byte: a code beyond a byte would reach
    // the board as another one.
    const std::optional<std::int32_t> code = ParseDecimal(text);
    if (!code || *code < 0 || *code > kMaxDestinationCode) {
        return std::nullopt;
    }
    return code;
}

std::string CCommandLine::DestinationForms() {
    return "sram, eeprom or a code from 0 to " + std::to_string(kMaxDestinationCode);
}

std::optional<std::int32_t> CCommandLine::ParseStoredDestination(const std::string& text) {
    return ParseDecimal(text);
}

std::optional<std::int32_t> CCommandLine::ParseBaudRate(const std::string& text) {
    const std::optional<std::int32_t> value = ParseDecimal(text);
    if (!value || *value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> CCommandLine::ParseOffset(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 16);
    // from_chars takes a minus sign; an address has none.
    if (first == last || *first == '-' || error != std::errc() || end != last || value < 0 ||
        value > CBinaryReader::kMaxOffset) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> CCommandLine::ParseSeconds(const std::string& text) {
    constexpr double kDay = 86400.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    if (first == last || error != std::errc() || end != last || !(value > 0.0) || value > kDay) {
        return std::nullopt;
    }
    return value;
}

void CCommandLine::PrintUsageError(std::FILE* err, const std::string& what) {
    std::fprintf(err, "%s: %s\n", kProgramName, what.c_str());
    std::fprintf(err, "Try '%s --help' for more information.\n", kProgramName);
}

int CCommandLine::UsageError(std::FILE* err, const std::string& what) {
    PrintUsageError(err, what);
    m_exitCode = kUsageError;
    return m_exitCode;
}

bool CCommandLine::Parse(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    CLI::App app{
        "Downloads a program (Intel HEX, S-records or binary) into a Z417 board through its "
        "serial bootstrap loader.",
        kProgramName};
    // Options start with '-' on every system: on Windows a path such as /work/blink.hex (as MSYS
    // and Wine shells pass them) is a file, not an option.
    app.allow_windows_style_options(false);
    app.footer(HelpFooter());
    app.set_version_flag("-V,--version", std::string(kProgramName) + " " + Z417_VERSION);
    GivenTexts given;
    AddLinkOptions(app, m_options, given);
    AddMonitorOptions(app, m_options, given);
    AddProductionOptions(app, m_options, given);
    AddFileAndResetOptions(app, m_options, given);
    CSingleValueOptions::LetRepeat(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), out);
        m_exitCode = 0;
        return false;
    } catch (const CLI::CallForVersion& version) {
        std::fprintf(out, "%s\n", version.what());
        m_exitCode = 0;
        return false;
    } catch (const CLI::ParseError& error) {
        UsageError(err, InOwnVoice(error.what()));
        return false;
    }
    if (const std::string twice = CSingleValueOptions::GivenTwice(app); !twice.empty()) {
        UsageError(err, twice);
        return false;
    }
    if (const std::string problem = CheckGiven(app, given, m_options); !problem.empty()) {
        UsageError(err, problem);
        return false;
    }
    return true;
}
