#pragma once

#include <cstddef>
#include <string>

// The description of a HEX file: the file named by its title and ".txt" in the HEX directory,
// shown as plain text, at most its first 1000 bytes.
class CDescriptionFile {
public:
    static constexpr std::size_t kMaxLength = 1000;

    enum class Result {
        kNotFound,  // missing, unreadable, or not a regular file
        kEmpty,     // opened, but no byte was read
        kRead,      // text holds the bytes before the first zero byte
    };

    // Reads the description of the file title in directory (which ends in '/'). The name is
    // looked up as given first; on a file system that tells case apart, an extension written
    // in other letter case (".TXT") is found too. Never waits: a FIFO or a device named like a
    // description counts as not found.
    static Result Read(const std::string& directory, const std::string& title, std::string& text);

private:
    static Result ReadPath(const std::string& path, std::string& text);
    static std::string FindOtherCase(const std::string& directory, const std::string& title);
};
