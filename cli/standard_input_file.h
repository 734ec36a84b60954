#pragma once

#include <string>

#include "base/unique_fd.h"

// Standard input copied into an anonymous regular file, so that a HEX file piped in ("-" as
// FILE) is read by the same reader, under the same rules, as a file on disk. On Linux a memory
// file reached through /proc; on Windows a temporary file deleted with its last handle.
class CStandardInputFile {
public:
    // The name the program gives such a file in every text, the reader's lines included.
    static constexpr const char* kDisplayName = "-";

    // Copies standard input to its end. On failure Valid() is false and Error() holds errno.
    CStandardInputFile();

    bool Valid() const { return m_file.Valid(); }
    int Error() const { return m_error; }
    // A path that opens the copy, for the reader.
    const std::string& Path() const { return m_path; }

private:
    CUniqueFd m_file;
    int m_error = 0;
    std::string m_path;
};
