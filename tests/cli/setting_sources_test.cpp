#include "cli/setting_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "settings/profile.h"
#include "support/hex_fixture.h"

namespace {

const char* const kProfile = "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB7\nDestination=1\n";

struct SourceCase {
    const char* name;
    LoadOptions options;
    std::map<std::string, std::string> environment;
    const char* profile;  // nullptr: no profile file
    std::string port;
    std::int32_t baud;
    std::int32_t destination;
    std::string sources;  // Describe()
};

LoadOptions Options(std::optional<std::string> port, std::optional<std::int32_t> baud,
                    std::optional<std::int32_t> destination) {
    LoadOptions options;
    options.port = std::move(port);
    options.baudRate = baud;
    options.destination = destination;
    return options;
}

CSettingSources::Lookup LookupIn(const std::map<std::string, std::string>& environment) {
    return [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
}

std::string ProfileWith(const hexfixture::TempDir& dir, const char* content) {
    const std::string path = dir.File("z417-loader.INI");
    if (content != nullptr) {
        std::ofstream(path) << content;
    }
    return path;
}

// Option, then environment, then profile, then built-in default, each setting on its own.
TEST(SettingSourcesTest, EachSettingComesFromTheFirstPlaceThatHasIt) {
    const std::map<std::string, std::string> all = {
        {"Z417_PORT", "/dev/ttyACM3"}, {"Z417_BAUD", "57600"}, {"Z417_DESTINATION", "sram"}};
    const SourceCase cases[] = {
        {"nothing anywhere",
         {},
         {},
         nullptr,
         "COM1",
         9600,
         kSramDestination,
         "port built-in default, baud rate built-in default, destination built-in default"},
        {"profile",
         {},
         {},
         kProfile,
         "/dev/ttyUSB7",
         19200,
         kEepromDestination,
         "port profile, baud rate profile, destination profile"},
        {"environment over profile",
         {},
         all,
         kProfile,
         "/dev/ttyACM3",
         57600,
         kSramDestination,
         "port environment (Z417_PORT), baud rate environment (Z417_BAUD), destination "
         "environment (Z417_DESTINATION)"},
        {"options over environment", Options("COM2", 1200, kEepromDestination), all, kProfile,
         "COM2", 1200, kEepromDestination, "port option, baud rate option, destination option"},
        {"one from each",
         Options("COM2", std::nullopt, std::nullopt),
         {{"Z417_BAUD", "4800"}},
         "[Port]\nDestination=1\n",
         "COM2",
         4800,
         kEepromDestination,
         "port option, baud rate environment (Z417_BAUD), destination profile"},
        {"empty variables count as not set",
         {},
         {{"Z417_PORT", ""}, {"Z417_BAUD", ""}, {"Z417_DESTINATION", ""}},
         kProfile,
         "/dev/ttyUSB7",
         19200,
         kEepromDestination,
         "port profile, baud rate profile, destination profile"},
        {"destination words in any case, and codes",
         {},
         {{"Z417_DESTINATION", "EEPROM"}},
         nullptr,
         "COM1",
         9600,
         kEepromDestination,
         "port built-in default, baud rate built-in default, destination environment "
         "(Z417_DESTINATION)"},
        {"destination code",
         {},
         {{"Z417_DESTINATION", "200"}},
         nullptr,
         "COM1",
         9600,
         200,
         "port built-in default, baud rate built-in default, destination environment "
         "(Z417_DESTINATION)"},
        // A value the option replaces is never used, so it cannot be wrong.
        {"an option hides a bad variable",
         Options(std::nullopt, 2400, std::nullopt),
         {{"Z417_BAUD", "fast"}},
         nullptr,
         "COM1",
         2400,
         kSramDestination,
         "port built-in default, baud rate option, destination built-in default"},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const CProfile profile(ProfileWith(dir, c.profile));
        const CSettingSources sources =
            CSettingSources::Resolve(c.options, profile, LookupIn(c.environment));
        ASSERT_TRUE(sources.Valid()) << sources.Error();
        EXPECT_EQ(sources.Settings().portName, c.port);
        EXPECT_EQ(sources.Settings().baudRate, c.baud);
        EXPECT_EQ(sources.Settings().destination, c.destination);
        EXPECT_EQ(sources.Describe(), c.sources);
    }
}

// Several ports named are the run's ports: the variable's or the profile's port is not used,
// and -v must not name it.
TEST(SettingSourcesTest, SeveralPortsNamedAreTheRunsAndNoOtherPortIsDescribed) {
    const struct {
        const char* name;
        std::vector<std::string> ports;
        std::string describedPorts;
        std::string sources;
    } cases[] = {
        {"two ports",
         {"/dev/ttyUSB0", "/dev/ttyUSB1"},
         "ports /dev/ttyUSB0, /dev/ttyUSB1",
         "ports option, baud rate profile, destination profile"},
        {"no port named",
         {},
         "port /dev/ttyACM3",
         "port environment (Z417_PORT), baud rate profile, destination profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const CProfile profile(ProfileWith(dir, kProfile));
        LoadOptions options;
        options.ports = c.ports;
        const std::map<std::string, std::string> environment = {{"Z417_PORT", "/dev/ttyACM3"}};
        const CSettingSources sources =
            CSettingSources::Resolve(options, profile, LookupIn(environment));
        ASSERT_TRUE(sources.Valid()) << sources.Error();
        EXPECT_EQ(sources.DescribePorts(sources.Settings().portName), c.describedPorts);
        EXPECT_EQ(sources.Describe(), c.sources);
    }
}

TEST(SettingSourcesTest, AVariableThatHoldsNoSettingIsNamed) {
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"Z417_BAUD", "fast"}}, "Z417_BAUD must be a positive number, not 'fast'"},
        {{{"Z417_BAUD", "0"}}, "Z417_BAUD must be a positive number, not '0'"},
        {{{"Z417_BAUD", "9600 "}}, "Z417_BAUD must be a positive number, not '9600 '"},
        {{{"Z417_DESTINATION", "flash"}},
         "Z417_DESTINATION must be sram, eeprom or a code from 0 to 255, not 'flash'"},
        // The first bad one is named.
        {{{"Z417_BAUD", "x"}, {"Z417_DESTINATION", "y"}},
         "Z417_BAUD must be a positive number, not 'x'"},
    };
    for (const auto& [environment, error] : cases) {
        SCOPED_TRACE(error);
        hexfixture::TempDir dir;
        const CSettingSources sources = CSettingSources::Resolve(
            LoadOptions{}, CProfile(ProfileWith(dir, kProfile)), LookupIn(environment));
        EXPECT_FALSE(sources.Valid());
        EXPECT_EQ(sources.Error(), error);
    }
}

// The reset: each part from its option, else the profile's section [Reset], else none; a part
// the profile holds wrongly, or an option that shapes a reset not made, is refused.
TEST(SettingSourcesTest, TheResetComesFromItsOptionsThenTheProfile) {
    const char* const kResetProfile =
        "[Port]\nPort=COM3\n[Reset]\nLine=DTR\nWidth=250\nPolarity=clear\nCommand=relay "
        "pulse; sleep 1\nTimeout=2.5\n";
    struct Case {
        const char* name;
        const char* profile;
        LoadOptions options;
        std::string expected;  // DescribeReset(), or the error when it starts with '!'
        std::uint32_t timeoutMs = ResetChoice::kDefaultTimeoutMs;
    };
    LoadOptions none;
    none.resetLine = ResetChoice::Line::kNone;
    LoadOptions rtsNarrow;
    rtsNarrow.resetLine = ResetChoice::Line::kRts;
    rtsNarrow.resetWidthMs = 20;
    LoadOptions widthOnly;
    widthOnly.resetWidthMs = 20;
    LoadOptions timeoutOnly;
    timeoutOnly.resetTimeoutMs = 1000;
    LoadOptions lineFixed;
    lineFixed.resetLine = ResetChoice::Line::kDtr;
    const Case cases[] = {
        {"nothing anywhere", nullptr, {}, "none (built-in default)"},
        {"the profile's",
         kResetProfile,
         {},
         "dtr pulse 250 ms (clear), then command 'relay pulse; sleep 1' (profile)",
         2500},
        {"an option over the profile's line, the rest kept", kResetProfile, rtsNarrow,
         "rts pulse 20 ms (clear), then command 'relay pulse; sleep 1' (option)", 2500},
        {"no pulse asked for, the profile's command still runs", kResetProfile, none,
         "command 'relay pulse; sleep 1' (option)", 2500},
        {"a width for no pulse", nullptr, widthOnly,
         "!--reset-width shapes a pulse; it needs --reset dtr or rts"},
        {"a time-out for no command", "[Reset]\nLine=rts\n", timeoutOnly,
         "!--reset-timeout limits the reset command; it needs --reset-command"},
        {"a line the profile holds wrongly",
         "[Reset]\nLine=dsr\n",
         {},
         "!the profile's Reset/Line 'dsr' is no setting; correct it in Setup"},
        {"a width the profile holds wrongly",
         "[Reset]\nLine=dtr\nWidth=fast\n",
         {},
         "!the profile's Reset/Width 'fast' is no setting; correct it in Setup"},
        {"a wrong line the option replaces", "[Reset]\nLine=dsr\n", lineFixed,
         "dtr pulse 100 ms (assert) (option)"},
    };
    const std::map<std::string, std::string> kNoVariables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const CSettingSources sources = CSettingSources::Resolve(
            c.options, CProfile(ProfileWith(dir, c.profile)), LookupIn(kNoVariables));
        if (c.expected.front() == '!') {
            EXPECT_FALSE(sources.Valid());
            EXPECT_EQ(sources.Error(), c.expected.substr(1));
            continue;
        }
        ASSERT_TRUE(sources.Valid()) << sources.Error();
        EXPECT_EQ(sources.DescribeReset(), c.expected);
        EXPECT_EQ(sources.Reset().timeoutMs, c.timeoutMs);
    }
}

}  // namespace
