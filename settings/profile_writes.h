#pragma once

#include <string>

class CProfile;

// Several keys of one section written in turn, keeping the first failure's system error: every
// key is still tried, so that one refused write does not drop the others.
class CProfileWrites {
public:
    CProfileWrites(CProfile& profile, std::string section);

    void Int(const std::string& key, int value);
    void String(const std::string& key, const std::string& value);
    // The first failed write's errno (EINVAL when it left none); 0 when every write succeeded.
    int FirstError() const { return m_firstError; }

private:
    void Note(bool written);

    CProfile& m_profile;
    std::string m_section;
    int m_firstError = 0;
};
