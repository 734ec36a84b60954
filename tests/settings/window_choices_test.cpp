#include "settings/window_choices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/link_settings.h"
#include "settings/profile.h"

namespace fs = std::filesystem;

namespace {

class WindowChoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "z417-choices-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string Path() const { return (m_dir / "z417-loader.INI").string(); }
    void Put(const std::string& text) const {
        std::ofstream out(Path(), std::ios::binary);
        out << text;
    }
    std::string Contents() const {
        std::ifstream in(Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

TEST_F(WindowChoicesTest, DefaultsWithoutFile) {
    const CWindowChoices choices = CWindowChoices::Read(CProfile(Path()));
    EXPECT_EQ(choices.folder, "");
    EXPECT_FALSE(choices.downloadOnChange);
    EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(WindowChoicesTest, ReadsHandWrittenValues) {
    struct Case {
        const char* text;
        const char* folder;
        bool downloadOnChange;
    };
    const Case cases[] = {
        {"[Window]\nFolder=/home/me/build\nDownloadOnChange=1\n", "/home/me/build", true},
        {"[window]\nfolder = /a b/\ndownloadonchange=0\n", "/a b/", false},
        {"[Window]\nDownloadOnChange=7\n", "", true},  // any number but 0 is on
        {"[Port]\nFolder=/not/here\n", "", false},     // another section's key
    };
    for (const Case& c : cases) {
        Put(c.text);
        const CWindowChoices choices = CWindowChoices::Read(CProfile(Path()));
        EXPECT_EQ(choices.folder, c.folder) << c.text;
        EXPECT_EQ(choices.downloadOnChange, c.downloadOnChange) << c.text;
    }
}

// Each choice writes its own key into section "Window", leaving the link settings' lines as
// Setup wrote them.
TEST_F(WindowChoicesTest, WritesBesideThePortSection) {
    Put("[Port]\nBaudrate=9600\nPort=COM1\nDestination=2\n");
    CProfile profile(Path());
    ASSERT_TRUE(CWindowChoices::WriteDownloadOnChange(profile, true));
    ASSERT_TRUE(CWindowChoices::WriteFolder(profile, "/work/build"));
    ASSERT_TRUE(CWindowChoices::WriteDownloadOnChange(profile, false));
    EXPECT_EQ(Contents(),
              "[Port]\nBaudrate=9600\nPort=COM1\nDestination=2\n"
              "[Window]\nDownloadOnChange=0\nFolder=/work/build\n");
    const CLinkSettings link = CLinkSettings::Read(profile);
    EXPECT_EQ(link.baudRate, 9600);
    EXPECT_EQ(link.portName, "COM1");
}

}  // namespace
