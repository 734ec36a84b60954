#include "base/standard_streams.h"

#include <fcntl.h>
#include <io.h>

bool CStandardStreams::EnsureOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        // A program started without a console, or with a stream closed, has no system handle
        // behind the descriptor; the C runtime then gives that number to the next file opened.
        if (::_get_osfhandle(fd) >= 0) {
            continue;
        }
        const int filler = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (filler < 0) {
            return false;
        }
        if (filler != fd) {
            const bool placed = ::_dup2(filler, fd) == 0;
            ::_close(filler);
            if (!placed) {
                return false;
            }
        }
    }
    return true;
}

void CStandardStreams::KeepRunningWhenReaderGoes() {
    // Windows raises no signal for a pipe whose reader has gone: the write fails, and the
    // program's own check of its output reports it.
}
