// Why a HEX file could not be opened, in the terms of a POSIX system: file types, permission
// bits and the file's owner.
#include "download/hex_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/account_names.h"

std::string CHexImage::OpenFailureReason(const std::string& path, int error) {
    struct stat info {};
    const bool known = ::stat(path.c_str(), &info) == 0;
    const int statError = known ? 0 : errno;
    if (error == EISDIR || (known && S_ISDIR(info.st_mode))) {
        return "'" + path + "' is a directory, not a HEX file.";
    }
    if (known && !S_ISREG(info.st_mode)) {
        const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                           : S_ISCHR(info.st_mode)  ? "a character device"
                           : S_ISBLK(info.st_mode)  ? "a block device"
                           : S_ISSOCK(info.st_mode) ? "a socket"
                                                    : "not a regular file";
        return "'" + path + "' is " + kind + "; only regular files are read.";
    }
    switch (error) {
        case ENOENT:
            return "there is no file '" + path + "'.";
        case EACCES:
        case EPERM: {
            std::string text = "permission denied: '" + path + "' is not readable for this user";
            if (known) {
                text += "; its owner '" +
                        CAccountNames::UserName(info.st_uid).value_or(std::to_string(info.st_uid)) +
                        "' can allow reading (chmod a+r '" + path + "')";
            } else if (statError == EACCES) {
                text += "; a directory on its path is closed to this user";
            }
            return text + ".";
        }
        case 0:
            return {};
        default:
            return "'" + path + "': " + std::strerror(error) + ".";
    }
}
