#include "settings/profile_writes.h"

#include <cerrno>
#include <utility>

#include "settings/profile.h"

CProfileWrites::CProfileWrites(CProfile& profile, std::string section)
    : m_profile(profile), m_section(std::move(section)) {}

void CProfileWrites::Int(const std::string& key, int value) {
    errno = 0;
    Note(m_profile.WriteProfileInt(m_section, key, value));
}

void CProfileWrites::String(const std::string& key, const std::string& value) {
    errno = 0;
    Note(m_profile.WriteProfileString(m_section, key, value));
}

void CProfileWrites::Note(bool written) {
    const int error = errno;
    if (!written && m_firstError == 0) {
        m_firstError = error != 0 ? error : EINVAL;
    }
}
