#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The INI profile that holds the link settings, read and written the way the private-profile
// functions do: section and key names matched without regard to case, blanks around names and
// values trimmed, an integer read as its leading decimal number, text values of at most 4095
// characters. A write replaces a key's value in place or appends the key at the end of its
// section (creating the section or the file when missing), keeps every other line, and replaces
// the file atomically. No Qt here: the command-line loader shares this code.
//
// The file is read once, on the first question, and every key is answered from what was read
// for as long as the file stays as it was (another program may change it meanwhile); a write
// reads the file again as it stands, since it keeps every byte. One object is used by one
// thread at a time.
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
    // Why the file could not be read (ENOENT: there is none; EINVAL: it is no regular file),
    // 0 when it was; reads it unless it has been read.
    int ReadError() const;

private:
    struct Contents;
    const Contents& Read() const;

    std::string m_path;
    mutable std::shared_ptr<const Contents> m_contents;  // null until read
};
