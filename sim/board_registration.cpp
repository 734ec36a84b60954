#include "sim/board_registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/simulated_boards.h"

bool CBoardRegistration::Register(const std::string& directory, const std::string& device) {
    Remove();
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail("cannot make " + directory);
    }
    m_directory = CSimulatedBoards::OpenDirectory(directory);
    if (!m_directory.Valid()) {
        return Fail(errno == EPERM ? directory + " is not the user's own or others may write to it"
                                   : "cannot open " + directory);
    }
    const std::string name = std::to_string(::getpid());
    const std::string written = name + ".new";
    // A file of that name is a leftover of an earlier process with this id.
    ::unlinkat(m_directory.Get(), written.c_str(), 0);
    CUniqueFd file(::openat(m_directory.Get(), written.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid()) {
        return Fail("cannot write in " + directory);
    }
    const std::string line = device + "\n";
    const ssize_t put = ::write(file.Get(), line.data(), line.size());
    const bool whole = put == static_cast<ssize_t>(line.size());
    if (put >= 0 && !whole) {
        errno = ENOSPC;  // a short write of a few bytes: the file system is full
    }
    if (!whole || !file.Close() ||
        ::renameat(m_directory.Get(), written.c_str(), m_directory.Get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(m_directory.Get(), written.c_str(), 0);
        errno = error;
        return Fail("cannot write in " + directory);
    }
    m_name = name;
    return true;
}

void CBoardRegistration::Remove() {
    if (!m_name.empty()) {
        ::unlinkat(m_directory.Get(), m_name.c_str(), 0);
        m_name.clear();
    }
    m_directory = CUniqueFd();
}

bool CBoardRegistration::Fail(const std::string& what) {
    m_error = what + ": " + std::strerror(errno);
    m_directory = CUniqueFd();
    return false;
}
