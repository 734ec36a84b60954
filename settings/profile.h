#pragma once

#include <cstddef>
#include <string>

// The INI profile that holds the link settings, read and written the way the private-profile
// functions do: section and key names matched without regard to case, blanks around names and
// values trimmed, an integer read as its leading decimal number, text values of at most 4095
// characters. A write replaces a key's value in place or appends the key at the end of its
// section (creating the section or the file when missing), keeps every other line, and replaces
// the file atomically. No Qt here: the command-line loader shares this code.
class CProfile {
public:
    static constexpr std::size_t kMaxValueLength = 4095;

    explicit CProfile(std::string path);

    // The profile of the program whose file title is appName: appName + ".INI" in the user's
    // configuration directory ($XDG_CONFIG_HOME, else ~/.config).
    static std::string DefaultPath(const std::string& appName);

    int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) const;
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const;
    // Return true when the file was written.
    bool WriteProfileInt(const std::string& section, const std::string& key, int value);
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value);

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
