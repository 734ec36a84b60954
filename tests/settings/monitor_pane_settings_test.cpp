#include "settings/monitor_pane_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/link_settings.h"
#include "settings/profile.h"

namespace fs = std::filesystem;

namespace {

class MonitorPaneSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "z417-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "z417-loader.INI").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, ignored);
        fs::remove_all(m_dir, ignored);
    }
    void Put(const std::string& text) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Contents() const {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(MonitorPaneSettingsTest, ReadsTheChoiceAndTheRate) {
    struct Case {
        const char* profile;
        bool monitor;
        std::int32_t monitorBaud;
        std::int32_t rateAfter19200;
    };
    const Case cases[] = {
        {"", false, 0, 19200},                         // no file content
        {"[Port]\nBaudrate=9600\n", false, 0, 19200},  // no section
        {"[Window]\nMonitor=1\n", true, 0, 19200},     // the download's rate
        {"[Window]\nMonitor=0\nMonitorBaud=9600\n", false, 9600, 9600},
        {"[window]\nmonitor=2\nmonitorbaud=115200\n", true, 115200, 115200},  // any case
        {"[Window]\nMonitor=1\nMonitorBaud=-5\n", true, 0, 19200},  // no rate: the download's
        {"[Window]\nMonitor=yes\nMonitorBaud=abc\n", false, 0, 19200},
        {"[Port]\nMonitor=1\nMonitorBaud=9600\n", false, 0, 19200},  // another section's keys
    };
    for (const Case& c : cases) {
        Put(c.profile);
        const CMonitorPaneSettings read = CMonitorPaneSettings::Read(CProfile(m_path));
        EXPECT_EQ(read.monitor, c.monitor) << c.profile;
        EXPECT_EQ(read.monitorBaud, c.monitorBaud) << c.profile;
        EXPECT_EQ(read.RateAfter(19200), c.rateAfter19200) << c.profile;
    }
}

TEST_F(MonitorPaneSettingsTest, ReadsTheSendLineAndViewChoices) {
    using Ending = CMonitorPaneSettings::LineEnding;
    struct Case {
        const char* profile;
        Ending lineEnding;
        bool timestamps;
        bool autoscroll;
    };
    const Case cases[] = {
        {"", Ending::kLf, false, true},  // the defaults
        {"[Window]\nMonitorLineEnding=0\n", Ending::kNone, false, true},
        {"[Window]\nMonitorLineEnding=2\nMonitorTimestamps=1\n", Ending::kCr, true, true},
        {"[Window]\nMonitorLineEnding=3\nMonitorAutoscroll=0\n", Ending::kCrLf, false, false},
        {"[Window]\nMonitorLineEnding=4\n", Ending::kLf, false, true},   // no such ending
        {"[Window]\nMonitorLineEnding=-1\n", Ending::kLf, false, true},  // no such ending
        {"[Window]\nMonitorTimestamps=7\nMonitorAutoscroll=2\n", Ending::kLf, true, true},
        {"[Port]\nMonitorTimestamps=1\nMonitorAutoscroll=0\n", Ending::kLf, false, true},
    };
    for (const Case& c : cases) {
        Put(c.profile);
        const CMonitorPaneSettings read = CMonitorPaneSettings::Read(CProfile(m_path));
        EXPECT_EQ(read.lineEnding, c.lineEnding) << c.profile;
        EXPECT_EQ(read.timestamps, c.timestamps) << c.profile;
        EXPECT_EQ(read.autoscroll, c.autoscroll) << c.profile;
    }
    EXPECT_STREQ(CMonitorPaneSettings::EndingBytes(Ending::kNone), "");
    EXPECT_STREQ(CMonitorPaneSettings::EndingBytes(Ending::kLf), "\n");
    EXPECT_STREQ(CMonitorPaneSettings::EndingBytes(Ending::kCr), "\r");
    EXPECT_STREQ(CMonitorPaneSettings::EndingBytes(Ending::kCrLf), "\r\n");
}

TEST_F(MonitorPaneSettingsTest, MissingFileGivesTheDefaultsAndIsNotCreated) {
    const CMonitorPaneSettings read = CMonitorPaneSettings::Read(CProfile(m_path));
    EXPECT_FALSE(read.monitor);
    EXPECT_EQ(read.monitorBaud, CMonitorPaneSettings::kDownloadRate);
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(MonitorPaneSettingsTest, WritesItsOwnSectionAndLeavesThePortKeysAsSetupWroteThem) {
    const std::string port = "[Port]\nBaudrate=19200\nPort=/dev/ttyUSB0\nDestination=2\n";
    Put(port);
    CProfile profile(m_path);
    CMonitorPaneSettings settings;
    settings.monitor = true;
    settings.monitorBaud = 9600;
    EXPECT_EQ(settings.Write(profile), 0);
    EXPECT_EQ(Contents(), port +
                              "[Window]\nMonitor=1\nMonitorBaud=9600\nMonitorLineEnding=1\n"
                              "MonitorTimestamps=0\nMonitorAutoscroll=1\n");

    settings.monitor = false;
    settings.monitorBaud = CMonitorPaneSettings::kDownloadRate;
    settings.lineEnding = CMonitorPaneSettings::LineEnding::kCrLf;
    settings.timestamps = true;
    settings.autoscroll = false;
    EXPECT_EQ(settings.Write(profile), 0);
    EXPECT_EQ(Contents(), port +
                              "[Window]\nMonitor=0\nMonitorBaud=0\nMonitorLineEnding=3\n"
                              "MonitorTimestamps=1\nMonitorAutoscroll=0\n");
    // What was written reads back, and the link settings are as they were.
    EXPECT_TRUE(CMonitorPaneSettings::Read(profile) == settings);
    const CLinkSettings link = CLinkSettings::Read(profile);
    EXPECT_EQ(link.baudRate, 19200);
    EXPECT_EQ(link.portName, "/dev/ttyUSB0");
}

TEST_F(MonitorPaneSettingsTest, AFailedWriteIsReported) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only directory";
    }
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    CProfile profile(m_path);
    CMonitorPaneSettings settings;
    settings.monitor = true;
    EXPECT_NE(settings.Write(profile), 0);
    EXPECT_FALSE(fs::exists(m_path));
}

}  // namespace
