#pragma once

#include <string>

#include "base/unique_fd.h"
#include "download/hex_image.h"

// Standard input copied into an anonymous regular file, so that a HEX file piped in ("-" as
// FILE) is read by the same reader, under the same rules, as a file on disk. On Linux a memory
// file reached through /proc; on Windows a temporary file deleted with its last handle.
class CStandardInputFile {
public:
    // The name the program gives such a file in every text, the reader's lines included.
    static constexpr const char* kDisplayName = "-";

    // The most that is copied: more than any file for the image can hold.
    static constexpr long long kLimit = CHexImage::kLargestFile;

    // Copies standard input to its end, or until it has given more than kLimit bytes. On failure
    // Valid() is false and Error() holds errno, EFBIG when there was more than kLimit.
    CStandardInputFile();

    // The keys that end standard input on a terminal of this system ("Ctrl-D").
    static const char* EndKeys();

    bool Valid() const { return m_file.Valid(); }
    int Error() const { return m_error; }
    // A path that opens the copy, for the reader.
    const std::string& Path() const { return m_path; }

private:
    CUniqueFd m_file;
    int m_error = 0;
    std::string m_path;
};
