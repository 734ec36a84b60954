#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

// Owns one file descriptor and closes it when it goes.
class CUniqueFd {
public:
    explicit CUniqueFd(int fd = -1) : m_fd(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    // Opens path for reading when it is a regular file. A FIFO or a device opens without waiting
    // for a writer or a carrier and is then refused, so no read can hang on it; a directory gives
    // EISDIR, any other file that is not regular EINVAL. Fills info; error is 0 on success.
    static CUniqueFd OpenRegularFile(const std::string& path, struct stat& info, int& error);

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes now and tells whether the close reported no error (a delayed write error shows here).
    bool Close();

private:
    void Reset();

    int m_fd;
};
