// Why a HEX file could not be opened, in the terms of Windows: no permission bits to change, but
// the file's security settings or a program that holds it locked.
#include "download/hex_image.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/wide_text.h"

std::string CHexImage::OpenFailureReason(const std::string& path, int error) {
    const DWORD attributes = GetFileAttributesW(CWideText::FromUtf8(path).c_str());
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    if (error == EISDIR || (known && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        return "'" + path + "' is a directory, not a HEX file.";
    }
    switch (error) {
        case ENOENT:
            return "there is no file '" + path + "'.";
        case EACCES:
        case EPERM:
            return "access denied: '" + path +
                   "' is not readable for this user, or another program holds it locked; the "
                   "Security tab of its Properties says who may read it.";
        case EINVAL:
            return "'" + path + "' is a device or not a regular file; only regular files are read.";
        case 0:
            return {};
        default:
            return "'" + path + "': " + std::strerror(error) + ".";
    }
}
