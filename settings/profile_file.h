#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

// Where the profile lives and how a new text takes the old one's place, the way each system does
// it: reading and editing the profile is the same everywhere, handling its file is not.
class CProfileFile {
public:
    // fileName in the user's configuration directory ($XDG_CONFIG_HOME or ~/.config on POSIX,
    // %APPDATA% on Windows); the file name alone (the working directory) when there is none.
    static std::string DefaultPath(const std::string& fileName);
    // The file that a write to path has to replace: a profile kept as a symbolic link (as dotfile
    // managers do) is written through the link, so the link stays. Nothing when the link cannot
    // be followed.
    static std::optional<std::string> WriteTarget(const std::string& path);
    // Whether the user may write the existing file at path: a profile made read-only to keep its
    // settings stays as it is.
    static bool MayReplace(const std::string& path);
    // What tells one state of the file at path from another: the file it is, its size and its
    // times of change; empty when there is none. A read of the profile holds while it stays.
    static std::string Stamp(const std::string& path);
    // Puts text in place of the file at path, so that the old profile stays whole until the new
    // one is complete; metadata is the old file's, when there was one, and carries over.
    static bool Replace(const std::string& path, std::string_view text,
                        const std::optional<struct stat>& metadata);
};
