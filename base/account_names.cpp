#include "base/account_names.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Room for one entry's strings; grown while the look-up says it is too small.
std::size_t InitialSize(int name) {
    const long suggested = ::sysconf(name);
    return suggested > 0 ? static_cast<std::size_t>(suggested) : 1024;
}

constexpr std::size_t kMaxEntrySize = std::size_t{1} << 20;

template <typename Entry, typename Lookup>
bool Find(int sizeName, Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    buffer.resize(InitialSize(sizeName));
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMaxEntrySize) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr;
    }
}

bool FindUser(uid_t uid, passwd& entry, std::vector<char>& buffer) {
    return Find(_SC_GETPW_R_SIZE_MAX, entry, buffer,
                [uid](passwd* e, char* b, std::size_t n, passwd** r) {
                    return ::getpwuid_r(uid, e, b, n, r);
                });
}

bool FindGroup(gid_t gid, group& entry, std::vector<char>& buffer) {
    return Find(_SC_GETGR_R_SIZE_MAX, entry, buffer,
                [gid](group* e, char* b, std::size_t n, group** r) {
                    return ::getgrgid_r(gid, e, b, n, r);
                });
}

}  // namespace

std::optional<std::string> CAccountNames::UserName(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    if (!FindUser(uid, entry, buffer) || entry.pw_name == nullptr) {
        return std::nullopt;
    }
    return std::string(entry.pw_name);
}

std::optional<std::string> CAccountNames::HomeDirectory(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    if (!FindUser(uid, entry, buffer) || entry.pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(entry.pw_dir);
}

std::optional<std::string> CAccountNames::GroupName(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    if (!FindGroup(gid, entry, buffer) || entry.gr_name == nullptr) {
        return std::nullopt;
    }
    return std::string(entry.gr_name);
}

bool CAccountNames::GroupListsMember(gid_t gid, const std::string& user) {
    group entry{};
    std::vector<char> buffer;
    if (!FindGroup(gid, entry, buffer) || entry.gr_mem == nullptr) {
        return false;
    }
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        if (user == *member) {
            return true;
        }
    }
    return false;
}
