#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include <CLI/CLI.hpp>
#include "cli/port_list.h"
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

}  // namespace

std::optional<std::int32_t> CCommandLine::ParseDestination(const std::string& text) {
    const std::string name = Lower(text);
    if (name == "sram") {
        return kSramDestination;
    }
    if (name == "eeprom") {
        return kEepromDestination;
    }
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
    app.footer(
        "Port, baud rate and destination default to the desktop program's settings\n"
        "(z417-loader.INI, section [Port]), else COM1, 9600 and sram.\n" +
        CPortList::NamingHelp() +
        "usb:VID:PID (hexadecimal) and serial:NUMBER name the one USB serial adapter\n"
        "with that id or serial number, whichever device it became.\n"
        "--list-ports prints one port a line (--json: a JSON array); with -p it describes\n"
        "that port alone, a pseudo-terminal included.\n"
        "Several ports (-p given several times, or --ports) get the file at once, one\n"
        "line each on standard error; --ports usb names every USB serial adapter.\n"
        "--report appends one record per board: CSV for FILE.csv, JSON Lines for\n"
        "FILE.jsonl; each names the run, the station, the operator (--operator, else the\n"
        "login name) and the loader's version. --wait downloads to each board as its adapter "
        "appears, waits for it\n"
        "to go, and again, until Ctrl-C, which ends after the downloads under way.\n"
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
        "Exit status: 0 success, 1 failure (also a file with problems, any board failed),\n"
        "2 usage error.");
    app.set_version_flag("-V,--version", std::string(kProgramName) + " " + Z417_VERSION);

    std::vector<std::string> portValues;
    std::vector<std::string> portLists;
    std::string report;
    std::string retryAfter;
    std::string baud;
    std::string destination;
    app.add_option(
           "-p,--port", portValues,
           "serial port name, device path, usb:VID:PID or serial:NUMBER; again for more boards")
        ->allow_extra_args(false)
        ->type_name("PORT");
    app.add_option("--ports", portLists, "several ports at once, or usb for every USB adapter")
        ->allow_extra_args(false)
        ->type_name("A,B,...");
    auto* baudOption = app.add_option("-b,--baud", baud, "baud rate")->type_name("RATE");
    auto* destinationOption =
        app.add_option("-d,--destination", destination, "sram, eeprom or a destination code")
            ->type_name("sram|eeprom|CODE");
    app.add_flag("-n,--dry-run", m_options.dryRun,
                 "load FILE and show what a download would send, without opening the port");
    app.add_flag("--force", m_options.force,
                 "send a file with problems (bad lines, no end record, data meant above FFFF) "
                 "anyway");
    auto* verbose =
        app.add_flag("-v,--verbose", m_options.verbose, "show every block and reply in hex");
    auto* quiet =
        app.add_flag("-q,--quiet", m_options.quiet, "no progress bar and no line on success");
    verbose->excludes(quiet);
    auto* listPorts = app.add_flag("--list-ports", m_options.listPorts,
                                   "list the serial ports of this machine, or the one -p names");
    app.add_flag("--json", m_options.json, "with --list-ports: print the ports as JSON")
        ->needs(listPorts);
    auto* monitor = app.add_flag("--monitor", m_options.monitor,
                                 "after the download, stay on the line as a terminal");
    monitor->excludes(listPorts);
    std::string monitorBaud;
    std::string timeout;
    auto* monitorBaudOption =
        app.add_option("--monitor-baud", monitorBaud, "the terminal's baud rate")
            ->type_name("RATE")
            ->needs(monitor);
    auto* expectOption = app.add_option("--expect", m_options.expect,
                                        "with --monitor: end with success once TEXT has arrived")
                             ->type_name("TEXT")
                             ->needs(monitor);
    auto* timeoutOption = app.add_option("--timeout", timeout, "with --monitor: end after SECONDS")
                              ->type_name("SECONDS")
                              ->needs(monitor);
    app.add_flag("--raw", m_options.raw, "with --monitor: show the board's bytes unescaped")
        ->needs(monitor);
    auto* reportOption =
        app.add_option("--report", report, "append one record per board to FILE (.csv, .jsonl)")
            ->type_name("FILE");
    app.add_flag("--wait", m_options.wait,
                 "wait for each board to be plugged in, download, and again until Ctrl-C");
    auto* operatorOption =
        app.add_option("--operator", m_options.operatorName,
                       "with --report: the operator the records name (default: the login name)")
            ->type_name("NAME")
            ->needs(reportOption);
    auto* retryOption =
        app.add_option("--retry-after", retryAfter,
                       "with --wait, try a board that did not answer again after SECONDS")
            ->type_name("SECONDS");
    std::string format;
    std::string offset;
    auto* formatOption =
        app.add_option("--format", format, "FILE's format; found from its content when not given")
            ->type_name("hex|srec|bin");
    auto* offsetOption =
        app.add_option("--offset", offset, "where a binary FILE's first byte goes (hex; default 0)")
            ->type_name("ADDR");
    std::string resetLine;
    std::string resetWidth;
    std::string resetPolarity;
    std::string resetTimeout;
    auto* resetOption =
        app.add_option("--reset", resetLine, "pulse this modem line to reset the board first")
            ->type_name("dtr|rts|none");
    auto* resetWidthOption =
        app.add_option("--reset-width", resetWidth, "how long the reset pulse lasts (default 100)")
            ->type_name("MS");
    auto* resetPolarityOption = app.add_option("--reset-polarity", resetPolarity,
                                               "the line's level during the pulse (default assert)")
                                    ->type_name("assert|clear");
    auto* resetCommandOption =
        app.add_option("--reset-command", m_options.resetCommand,
                       "run CMD through the shell to reset the board before the sync byte")
            ->type_name("CMD");
    auto* resetTimeoutOption = app.add_option("--reset-timeout", resetTimeout,
                                              "how long the reset command may take (default 5)")
                                   ->type_name("SECONDS");
    app.add_option("FILE", m_options.file, "Intel HEX, S-record or binary file to download")
        ->type_name("");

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
        UsageError(err, error.what());
        return false;
    }

    m_options.ports = portValues;
    // One value per --ports, split here: a list split by the parser would take the FILE after it.
    for (const std::string& list : portLists) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = list.find(',', from);
            m_options.ports.push_back(list.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
    }
    for (const std::string& name : m_options.ports) {
        if (name.empty()) {
            UsageError(err, "the port name must not be empty");
            return false;
        }
    }
    if (m_options.ports.size() == 1 && m_options.ports.front() != "usb") {
        m_options.port = m_options.ports.front();
    }
    if (m_options.listPorts) {
        // Listing sends nothing: an option for a download given with it would be dropped
        // without a word, so it is refused instead.
        for (const char* name :
             {"FILE", "--baud", "--destination", "--dry-run", "--force", "--report", "--operator",
              "--wait", "--retry-after", "--format", "--offset", "--reset", "--reset-width",
              "--reset-polarity", "--reset-command", "--reset-timeout"}) {
            if (app.count(name) > 0) {
                UsageError(err, std::string("--list-ports downloads nothing; ") +
                                    (std::string(name) == "FILE" ? "a FILE" : name) +
                                    " cannot go with it");
                return false;
            }
        }
        return true;
    }
    if (app.count("FILE") == 0) {
        UsageError(err, "no FILE given");
        return false;
    }
    if (formatOption->count() > 0) {
        m_options.format = CImageFile::ParseKeyword(format);
        if (!m_options.format) {
            UsageError(err, "the format must be hex, srec or bin, not '" + format + "'");
            return false;
        }
    }
    if (offsetOption->count() > 0) {
        m_options.offset = ParseOffset(offset);
        if (!m_options.offset) {
            UsageError(err,
                       "the offset must be an address from 0 to FFFF in hex, not '" + offset + "'");
            return false;
        }
        if (m_options.format && *m_options.format != ImageFormat::kBinary) {
            UsageError(err, "--offset places a binary file; it cannot go with --format " + format);
            return false;
        }
    }
    if (reportOption->count() > 0) {
        if (const std::string problem = CBoardReport::NameProblem(report); !problem.empty()) {
            UsageError(err, problem);
            return false;
        }
        m_options.reportPath = report;
    }
    if (operatorOption->count() > 0 && m_options.operatorName->empty()) {
        UsageError(err, "--operator needs a name that is not empty");
        return false;
    }
    if (retryOption->count() > 0) {
        m_options.retryAfterSeconds = ParseSeconds(retryAfter);
        if (!m_options.retryAfterSeconds) {
            UsageError(err,
                       "--retry-after takes a number of seconds above 0 and at most 86400, "
                       "not '" +
                           retryAfter + "'");
            return false;
        }
        if (!m_options.wait) {
            UsageError(err, "--retry-after needs --wait");
            return false;
        }
    }
    if (baudOption->count() > 0) {
        m_options.baudRate = ParseBaudRate(baud);
        if (!m_options.baudRate) {
            UsageError(err, "the baud rate must be a positive number, not '" + baud + "'");
            return false;
        }
    }
    // A dry run opens no port: a station would wait for boards it never loads, a report would
    // record boards that were never touched.
    for (const auto& [given, name] :
         {std::pair{m_options.monitor, "--monitor"}, std::pair{m_options.wait, "--wait"},
          std::pair{m_options.reportPath.has_value(), "--report"}}) {
        if (given && m_options.dryRun) {
            UsageError(err, std::string(name) + " needs a download, not a dry run");
            return false;
        }
    }
    // The monitor is one terminal on one board; it is refused rather than dropped where a run
    // serves several boards.
    if (m_options.monitor &&
        (m_options.ports.size() > 1 || m_options.wait || m_options.reportPath ||
         (m_options.ports.size() == 1 && m_options.ports.front() == "usb"))) {
        UsageError(err,
                   "--monitor watches one board; it cannot go with several ports, --wait or "
                   "--report");
        return false;
    }
    if (monitorBaudOption->count() > 0) {
        m_options.monitorBaud = ParseBaudRate(monitorBaud);
        if (!m_options.monitorBaud) {
            UsageError(err, "the monitor's baud rate must be a positive number, not '" +
                                monitorBaud + "'");
            return false;
        }
    }
    if (expectOption->count() > 0 && m_options.expect->empty()) {
        UsageError(err, "--expect needs a text that is not empty");
        return false;
    }
    if (timeoutOption->count() > 0) {
        m_options.timeoutSeconds = ParseSeconds(timeout);
        if (!m_options.timeoutSeconds) {
            UsageError(err,
                       "the time-out must be a number of seconds above 0 and at most "
                       "86400, not '" +
                           timeout + "'");
            return false;
        }
    }
    if (resetOption->count() > 0) {
        m_options.resetLine = ResetChoice::ParseLine(resetLine);
        if (!m_options.resetLine) {
            UsageError(err, "--reset takes dtr, rts or none, not '" + resetLine + "'");
            return false;
        }
    }
    if (resetWidthOption->count() > 0) {
        m_options.resetWidthMs =
            ResetChoice::ParseMilliseconds(resetWidth, ResetChoice::kMaxWidthMs);
        if (!m_options.resetWidthMs) {
            UsageError(err, "the reset pulse's width must be 1 to " +
                                std::to_string(ResetChoice::kMaxWidthMs) + " ms, not '" +
                                resetWidth + "'");
            return false;
        }
    }
    if (resetPolarityOption->count() > 0) {
        m_options.resetPolarity = ResetChoice::ParsePolarity(resetPolarity);
        if (!m_options.resetPolarity) {
            UsageError(err, "--reset-polarity takes assert or clear, not '" + resetPolarity + "'");
            return false;
        }
    }
    if (resetCommandOption->count() > 0 && m_options.resetCommand->empty()) {
        UsageError(err, "--reset-command needs a command that is not empty");
        return false;
    }
    if (resetTimeoutOption->count() > 0) {
        m_options.resetTimeoutMs = ResetChoice::ParseTimeout(resetTimeout);
        if (!m_options.resetTimeoutMs) {
            UsageError(err,
                       "the reset command's time-out must be a number of seconds above 0 "
                       "and at most " +
                           std::to_string(ResetChoice::kMaxTimeoutMs / 1000) + ", not '" +
                           resetTimeout + "'");
            return false;
        }
    }
    if (destinationOption->count() > 0) {
        m_options.destination = ParseDestination(destination);
        if (!m_options.destination) {
            UsageError(
                err, "the destination must be sram, eeprom or a number, not '" + destination + "'");
            return false;
        }
    }
    return true;
}
