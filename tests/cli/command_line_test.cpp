#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_process.h"

namespace {

constexpr const char* kHint = "Try 'z417-load --help' for more information.\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string complaint;  // part of the first stderr line
    Environment environment = {};
};

TEST(CommandLineTest, UsageErrorsExitTwoWithOneLineAndTheHint) {
    const std::string file = DataFile("one_byte.hex");
    const UsageCase cases[] = {
        {"unknown option", {"--bogus", file}, "--bogus"},
        {"missing file", {"-n"}, "no FILE given"},
        {"second file", {"-n", file, file}, "not expected"},
        {"destination word", {"-n", "-d", "flash", file}, "'flash'"},
        {"destination with junk", {"-n", "-d", "2x", file}, "'2x'"},
        {"baud not a number", {"-n", "-b", "fast", file}, "'fast'"},
        {"baud with suffix", {"-n", "-b", "9600baud", file}, "'9600baud'"},
        {"baud zero", {"-n", "-b", "0", file}, "'0'"},
        {"baud without value", {"-n", file, "-b"}, "-b"},
        {"verbose and quiet", {"-n", "-v", "-q", file}, "quiet"},
        {"empty port name", {"-p", "", file}, "the port name must not be empty"},
        {"expect without monitor", {"--expect", "Hi", file}, "--monitor"},
        {"raw without monitor", {"--raw", file}, "--monitor"},
        {"monitor on a dry run", {"-n", "--monitor", file}, "dry run"},
        {"monitor rate zero", {"--monitor", "--monitor-baud", "0", file}, "'0'"},
        {"time-out zero", {"--monitor", "--timeout", "0", file}, "'0'"},
        {"time-out word", {"--monitor", "--timeout", "soon", file}, "'soon'"},
        {"empty expected text", {"--monitor", "--expect", "", file}, "--expect"},
        // A run for several boards has no one terminal to stay on: refused, never dropped.
        {"monitor on several ports", {"--monitor", "-p", "a", "-p", "b", file}, "one board"},
        {"monitor on a station", {"--monitor", "--wait", "-p", "a", file}, "one board"},
        {"monitor with a report", {"--monitor", "--report", "r.csv", "-p", "a", file}, "one board"},
        {"baud from the environment",
         {"-n", file},
         "Z417_BAUD must be a positive number, not 'x'",
         {{"Z417_BAUD", "x"}}},
        {"destination from the environment",
         {"-n", file},
         "Z417_DESTINATION",
         {{"Z417_DESTINATION", "flash"}}},
        {"format word", {"-n", "--format", "ihex", file}, "'ihex'"},
        {"offset not hex", {"-n", "--format", "bin", "--offset", "zz", file}, "'zz'"},
        {"offset beyond the image",
         {"-n", "--format", "bin", "--offset", "10000", file},
         "'10000'"},
        {"offset with a sign", {"-n", "--format", "bin", "--offset", "0x-1", file}, "'0x-1'"},
        {"offset with a text format",
         {"-n", "--format", "srec", "--offset", "100", file},
         "--format srec"},
        // Found from the content: a HEX file has its own addresses.
        {"offset for a HEX file",
         {"-n", "--offset", "100", file},
         "--offset places a binary file, and '" + file + "' is read as Intel HEX"},
        {"reset line word", {"-n", "--reset", "dsr", file}, "dtr, rts or none, not 'dsr'"},
        {"reset width zero", {"-n", "--reset", "dtr", "--reset-width", "0", file}, "'0'"},
        {"reset width too long",
         {"-n", "--reset", "dtr", "--reset-width", "10001", file},
         "1 to 10000 ms, not '10001'"},
        {"reset polarity word",
         {"-n", "--reset", "rts", "--reset-polarity", "high", file},
         "assert or clear, not 'high'"},
        {"empty reset command", {"-n", "--reset-command", "", file}, "--reset-command"},
        {"reset time-out zero",
         {"-n", "--reset-command", "true", "--reset-timeout", "0", file},
         "'0'"},
        // Parts of a reset that would not be made are refused, never dropped.
        {"width without a line", {"-n", "--reset-width", "50", file}, "--reset dtr or rts"},
        {"polarity without a line",
         {"-n", "--reset", "none", "--reset-polarity", "clear", file},
         "--reset dtr or rts"},
        {"time-out without a command", {"-n", "--reset-timeout", "2", file}, "--reset-command"},
        {"after word", {"-n", "--after", "run", file}, "hangup, leave or reset, not 'run'"},
        {"restart without a line", {"-n", "--after", "reset", file}, "--reset dtr or rts"},
        {"restart with a command alone",
         {"-n", "--reset-command", "true", "--after", "reset", file},
         "--after reset pulses the reset line again; it needs --reset dtr or rts"},
        {"list with an after", {"--list-ports", "--after", "leave"}, "--after cannot go"},
        // Listing sends nothing: what only a download would use is refused, never dropped.
        {"list with a file", {"--list-ports", file}, "a FILE cannot go with it"},
        {"list with a report", {"--list-ports", "--report", "r.csv"}, "--report cannot go"},
        {"list with a rate", {"--list-ports", "-p", "a", "-b", "19200"}, "--baud cannot go"},
        {"list with a station", {"--list-ports", "--wait"}, "--wait cannot go"},
        {"list with a reset", {"--list-ports", "--reset-command", "true"}, "--reset-command"},
        {"list with a progress", {"--list-ports", "--progress", "bar"}, "--progress cannot go"},
        // "-p ?" lists the ports, so it goes with nothing a download needs.
        {"asked port with a file", {"-p", "?", file}, "-p ? downloads nothing; a FILE cannot"},
        {"asked port among others", {"-p", "?", "-p", "a"}, "it cannot go with other ports"},
        // The parser's own messages speak as the program's do, in lower case.
        {"two files", {file, file}, "the following argument was not expected: "},
        // The progress is chosen once, from words it knows; a dry run shows none.
        {"unknown progress", {"--progress", "dots", file}, "auto, bar, lines or none, not 'dots'"},
        {"progress and quiet", {"--progress", "lines", "-q", file}, "--quiet excludes --progress"},
        {"progress of a dry run", {"-n", "--progress", "bar", file}, "needs a download"},
    };
    TempDir config;
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunLoader(c.args, config.Path(), c.environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::size_t firstEnd = r.err.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("z417-load: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.substr(0, firstEnd).find(c.complaint), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(firstEnd + 1), kHint);
    }
}

struct RangeCase {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;  // part of the usage error; empty: accepted
    const char* shown;      // accepted: part of the dry run's account, when it shows the value
    Environment environment = {};
};

// A number the setting cannot carry is refused as a usage error, never wrapped, cut or clamped
// into another one: the last value each setting takes is accepted as it stands, the next one is
// refused, whether it is beyond the setting's range or beyond the type it is kept in.
TEST(CommandLineTest, NumberOutsideWhatTheSettingCarriesIsRefused) {
    const std::string file = DataFile("one_byte.hex");
    const RangeCase cases[] = {
        // The final header carries the destination code as one byte.
        {"destination 255", {"-n", "-v", "-d", "255", file}, "", "mode byte FF"},
        {"destination 0", {"-n", "-v", "-d", "0", file}, "", "mode byte 00"},
        {"destination 256", {"-n", "-d", "256", file}, "from 0 to 255, not '256'", ""},
        {"destination -1", {"-n", "-d", "-1", file}, "from 0 to 255, not '-1'", ""},
        {"destination beyond 32 bits", {"-n", "-d", "4294967298", file}, "'4294967298'", ""},
        {"destination 256 from the environment",
         {"-n", file},
         "Z417_DESTINATION must be sram, eeprom or a code from 0 to 255, not '256'",
         "",
         {{"Z417_DESTINATION", "256"}}},
        {"rate at the top of 32 bits", {"-n", "-b", "2147483647", file}, "", "2147483647 baud"},
        {"rate beyond 32 bits", {"-n", "-b", "2147483648", file}, "'2147483648'", ""},
        {"rate that wraps to 9600", {"-n", "-b", "4294976896", file}, "'4294976896'", ""},
        {"monitor rate that wraps",
         {"--monitor", "--monitor-baud", "4294976896", file},
         "'4294976896'",
         ""},
        {"time-out beyond a day", {"--monitor", "--timeout", "86401", file}, "'86401'", ""},
        {"retry beyond a day", {"--wait", "--retry-after", "86401", file}, "'86401'", ""},
        {"pulse width that wraps to 100 ms",
         {"-n", "--reset", "dtr", "--reset-width", "4294967396", file},
         "'4294967396'",
         ""},
        {"command time-out that wraps in ms",
         {"-n", "--reset-command", "true", "--reset-timeout", "4294968", file},
         "'4294968'",
         ""},
        {"offset that wraps to 0",
         {"-n", "--format", "bin", "--offset", "100000000", file},
         "'100000000'",
         ""},
    };
    TempDir config;
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunLoader(c.args, config.Path(), c.environment);
        if (*c.complaint == '\0') {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Contains(r.err, c.shown)) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("z417-load: ", 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err.substr(0, r.err.find('\n')), c.complaint)) << r.err;
        EXPECT_TRUE(Contains(r.err, kHint)) << r.err;
    }
}

// An option that takes one value, given again, is refused in the program's own words: neither
// value would be the user's choice alone, and the parser's message ("At Most 1 required") says
// nothing a user would use. Short and long names count as one option.
TEST(CommandLineTest, SingleValuedOptionGivenTwiceIsRefusedInTheProgramsWords) {
    const std::string file = DataFile("one_byte.hex");
    const struct {
        std::vector<std::string> given;  // the option twice, and what it needs
        const char* named;
        const char* values;
    } cases[] = {
        {{"-b", "9600", "-b", "19200"}, "--baud", "'9600', '19200'"},
        {{"-d", "sram", "--destination", "eeprom"}, "--destination", "'sram', 'eeprom'"},
        {{"--progress", "bar", "--progress", "none"}, "--progress", "'bar', 'none'"},
        {{"--monitor", "--monitor-baud", "1200", "--monitor-baud", "1200"},
         "--monitor-baud",
         "'1200', '1200'"},
        {{"--monitor", "--expect", "a", "--expect", "b"}, "--expect", "'a', 'b'"},
        {{"--monitor", "--timeout", "1", "--timeout", "2", "--timeout", "3"},
         "--timeout",
         "'1', '2', '3'"},
        {{"--report", "a.csv", "--report", "b.csv"}, "--report", "'a.csv', 'b.csv'"},
        {{"--report", "a.csv", "--operator", "x", "--operator", "y"}, "--operator", "'x', 'y'"},
        {{"--wait", "--retry-after", "1", "--retry-after", "2"}, "--retry-after", "'1', '2'"},
        {{"--format", "hex", "--format", "bin"}, "--format", "'hex', 'bin'"},
        {{"--format", "bin", "--offset", "0", "--offset", "10"}, "--offset", "'0', '10'"},
        {{"--reset", "dtr", "--reset", "rts"}, "--reset", "'dtr', 'rts'"},
        {{"--reset", "dtr", "--reset-width", "5", "--reset-width", "6"},
         "--reset-width",
         "'5', '6'"},
        {{"--reset", "dtr", "--reset-polarity", "assert", "--reset-polarity", "clear"},
         "--reset-polarity",
         "'assert', 'clear'"},
        {{"--reset-command", "true", "--reset-command", "false"},
         "--reset-command",
         "'true', 'false'"},
        {{"--reset-command", "true", "--reset-timeout", "1", "--reset-timeout", "2"},
         "--reset-timeout",
         "'1', '2'"},
        {{"--after", "leave", "--after", "hangup"}, "--after", "'leave', 'hangup'"},
    };
    TempDir config;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> args = c.given;
        args.push_back(file);
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("z417-load: ") + c.named + " given more than once (" +
                             c.values + "); it takes one value\n" + kHint);
    }
    // A flag given again means no more than once, and -p again names another board.
    const ProcessResult again = RunLoader({"-n", "-n", "-v", "-v", file}, config.Path());
    EXPECT_EQ(again.status, 0) << again.err;
    const ProcessResult boards = RunLoader({"-n", "-p", "a", "-p", "b", file}, config.Path());
    EXPECT_EQ(boards.err.find("more than once"), std::string::npos) << boards.err;
}

TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
    TempDir config;
    const ProcessResult help = RunLoader({"--help"}, config.Path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
    EXPECT_NE(help.out.find("--list-ports"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ProcessResult version = RunLoader({"-V"}, config.Path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "z417-load 1.0.0\n");
}

TEST(CommandLineTest, ListPortsNeedsNoFile) {
    TempDir config;
    const ProcessResult r = RunLoader({"--list-ports"}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Every line names a device path; a machine without serial ports says so on stderr.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    }
    if (r.out.empty()) {
        EXPECT_NE(r.err.find("no serial ports"), std::string::npos);
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SettingsCase {
    const char* name;
    const char* profile;  // nullptr: no profile file
    std::vector<std::string> options;
    const char* settings;      // the verbose settings line's start
    const char* profileState;  // what the verbose profile line says of the file
    const char* sources;       // where the verbose line says each setting came from
    Environment environment = {};
};

TEST(CommandLineTest, ProfileGivesTheDefaultsAndOptionsOverrideThem) {
    const SettingsCase cases[] = {
        {"no profile",
         nullptr,
         {},
         "Settings: port COM1, 9600 baud, destination SRAM",
         "not found; built-in defaults apply",
         "port built-in default, baud rate built-in default, destination built-in default"},
        {"profile",
         "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB7\nDestination=1\n",
         {},
         "Settings: port /dev/ttyUSB7, 19200 baud, destination EEPROM",
         "found and read",
         "port profile, baud rate profile, destination profile"},
        {"options over profile",
         "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB7\nDestination=1\n",
         {"-p", "ttyACM0", "-b", "4800", "-d", "sram"},
         "Settings: port ttyACM0, 4800 baud, destination SRAM",
         "found and read",
         "port option, baud rate option, destination option"},
        {"one option, the rest from the profile",
         "[Port]\nBaudrate=1200\nPort=COM2\n",
         {"--destination", "EEPROM"},
         "Settings: port COM2, 1200 baud, destination EEPROM",
         "found and read",
         "port profile, baud rate profile, destination option"},
        // An editor that saves UTF-8 with a byte order mark keeps the profile readable.
        {"profile with a byte order mark",
         "\xEF\xBB\xBF[Port]\nBaudrate=19200\nPort=/dev/ttyUSB7\nDestination=1\n",
         {},
         "Settings: port /dev/ttyUSB7, 19200 baud, destination EEPROM",
         "found and read",
         "port profile, baud rate profile, destination profile"},
        {"other code from the profile",
         "[Port]\nDestination=3\n",
         {},
         "Settings: port COM1, 9600 baud, destination code 3 (mode byte 03)",
         "found and read",
         "port built-in default, baud rate built-in default, destination profile"},
        // Setup's profile holds any code; the final header takes its low byte.
        {"profile code beyond a byte",
         "[Port]\nDestination=258\n",
         {},
         "Settings: port COM1, 9600 baud, destination code 258 (mode byte 02)",
         "found and read",
         "port built-in default, baud rate built-in default, destination profile"},
        {"other code as option",
         nullptr,
         {"-d", "200"},
         "destination code 200 (mode byte C8)",
         "not found; built-in defaults apply",
         "port built-in default, baud rate built-in default, destination option"},
        {"environment between options and profile",
         "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB7\nDestination=2\n",
         {"-b", "4800"},
         "Settings: port /dev/ttyACM5, 4800 baud, destination EEPROM",
         "found and read",
         "port environment (Z417_PORT), baud rate option, destination environment "
         "(Z417_DESTINATION)",
         {{"Z417_PORT", "/dev/ttyACM5"}, {"Z417_BAUD", "57600"}, {"Z417_DESTINATION", "eeprom"}}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        const std::string profilePath = config.Path() + "/z417-loader.INI";
        if (c.profile != nullptr) {
            std::ofstream(profilePath) << c.profile;
        }
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-n", "-v", DataFile("one_byte.hex")});
        const ProcessResult r = RunLoader(args, config.Path(), c.environment);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.settings), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Profile " + profilePath + ": " + c.profileState + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(std::string("Settings from: ") + c.sources + "\n"), std::string::npos)
            << r.err;
        // The loader only reads the profile.
        if (c.profile != nullptr) {
            EXPECT_EQ(ReadAll(profilePath), c.profile);
        } else {
            EXPECT_FALSE(std::filesystem::exists(profilePath));
        }
    }
}

// A [Port] value written by hand that is no setting would be read as its leading digits or as the
// default: it is refused, unless an option or the environment replaces it.
TEST(CommandLineTest, ProfileValueThatIsNoSettingIsRefused) {
    const struct {
        const char* name;
        const char* profile;
        std::vector<std::string> options;
        const char* complaint;  // empty: accepted
    } cases[] = {
        {"rate a word", "[Port]\nBaudrate=abc\n", {}, "the profile's Baudrate=abc is no setting"},
        {"rate with a tail", "[Port]\nBaudrate=19200abc\n", {}, "Baudrate=19200abc"},
        {"rate below one", "[Port]\nBaudrate=-5\n", {}, "Baudrate=-5"},
        {"destination a word", "[Port]\nDestination=eeprom\n", {}, "2 sram, 1 eeprom"},
        {"replaced by the option", "[Port]\nBaudrate=abc\n", {"-b", "4800"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        std::ofstream(config.Path() + "/z417-loader.INI") << c.profile;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-n", DataFile("one_byte.hex")});
        const ProcessResult r = RunLoader(args, config.Path());
        if (*c.complaint == '\0') {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("correct it in Setup"), std::string::npos) << r.err;
        }
    }
}

// -v names the profile as where the defaults came from only when it was read.
TEST(CommandLineTest, VerboseNamesTheProfileAsTheDefaultsOnlyWhenItWasRead) {
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "a profile" : "no profile");
        TempDir config;
        const std::string profilePath = config.Path() + "/z417-loader.INI";
        if (there) {
            std::ofstream(profilePath) << "[Port]\nBaudrate=19200\n";
        }
        const ProcessResult r = RunLoader({"-n", "-v", DataFile("one_byte.hex")}, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Contains(r.err, "(defaults from " + profilePath + ")\n"), there) << r.err;
        EXPECT_EQ(Contains(r.err, "Profile " + profilePath + ": not found"), !there) << r.err;
    }
}

// "-p ?" answers with the list of the ports, as --list-ports does.
TEST(CommandLineTest, AskedPortListsThePorts) {
    TempDir config;
    const ProcessResult asked = RunLoader({"-p", "?"}, config.Path());
    const ProcessResult listed = RunLoader({"--list-ports"}, config.Path());
    EXPECT_EQ(asked.status, listed.status) << asked.err;
    EXPECT_EQ(asked.out, listed.out);
    EXPECT_EQ(asked.err, listed.err);
}

// A profile that cannot be read is named as ignored, with the reason, and gives no setting.
TEST(CommandLineTest, VerboseSaysWhyTheProfileWasIgnored) {
    TempDir config;
    const std::string profilePath = config.Path() + "/z417-loader.INI";
    std::filesystem::create_directory(profilePath);
    const ProcessResult r =
        RunLoader({"-n", "-v", "-b", "1200", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Profile " + profilePath + ": ignored, it cannot be read ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Settings from: port built-in default, baud rate option, destination "
                         "built-in default\n"),
              std::string::npos)
        << r.err;
}

TEST(CommandLineTest, DestinationCodeReachesTheFinalHeader) {
    TempDir config;
    std::ofstream(config.Path() + "/z417-loader.INI") << "[Port]\nDestination=3\n";
    const ProcessResult r = RunLoader({"-n", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("final header with mode byte 03"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("EEPROM routine"), std::string::npos) << r.err;
}

}  // namespace
