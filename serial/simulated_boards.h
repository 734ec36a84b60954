#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/unique_fd.h"

// The simulated boards (z417-sim) this user runs, found through the files they leave in a
// directory of the user's own: each board, once it has made its pseudo-terminal, writes a file
// named by its process id that holds the terminal's device path, and removes it when it ends.
// The port lists add these devices, which no device list of the system holds.
//
// Everything read here could have been put there by someone else, so it is read with care: the
// directory must be a directory of this user's that no one else may write to, a file must be a
// small regular file named by a process id, and the only thing taken from it is a device path of
// the form /dev/pts/N, and only while that process is alive and the device is a pseudo-terminal
// slave of this user's. Nothing here opens the device: a board resets when its line is opened.
class CSimulatedBoards {
public:
    struct Board {
        pid_t pid = 0;
        std::string device;  // "/dev/pts/3"
    };

    // The most directory entries looked at and the most bytes read of one file.
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxFileBytes = 64;

    // $XDG_RUNTIME_DIR/z417-sim, or /tmp/z417-sim-UID when XDG_RUNTIME_DIR is unset or empty.
    static std::string Directory();

    // The directory opened for reading its entries when it is safe to take them from: a
    // directory itself (not a link to one), owned by this user and writable by no one else.
    // Invalid otherwise, with errno telling why (ENOTDIR, EPERM for the owner or the mode).
    static CUniqueFd OpenDirectory(const std::string& directory);

    // The boards registered in directory that are still running, by device path. A file left
    // by a board that is gone (killed without its end) is removed.
    static std::vector<Board> List(const std::string& directory);
    static std::vector<Board> List() { return List(Directory()); }

    // Whether device is "/dev/pts/" and a number: the only paths taken from a file.
    static bool IsPseudoTerminalPath(const std::string& device);
    // Whether info is a pseudo-terminal slave's: /dev/pts/* (majors 136-143) or an old BSD
    // style /dev/tty[p-za-e]* (major 3).
    static bool IsPseudoTerminal(const struct stat& info);
};
