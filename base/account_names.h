#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The names of users and groups from the system's databases, through the re-entrant look-ups:
// several boards' threads may ask at once, and the plain ones share one static entry.
class CAccountNames {
public:
    // The user's name; nothing when the system knows none.
    static std::optional<std::string> UserName(uid_t uid);
    // The user's home directory; nothing when the system knows none.
    static std::optional<std::string> HomeDirectory(uid_t uid);
    // The group's name; nothing when the system knows none.
    static std::optional<std::string> GroupName(gid_t gid);
    // Whether the group's entry lists user as one of its members (the supplementary groups a
    // new login would have).
    static bool GroupListsMember(gid_t gid, const std::string& user);
};
