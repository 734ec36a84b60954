#pragma once

#include <string>
#include <vector>

#include "download/hex_image.h"

class CDownloadPlan;

// What is wrong with a loaded program file, in words: one line per problem for the command line,
// and the question the window asks before it sends such a file. One place for both front ends.
class CHexProblems {
public:
    static constexpr std::size_t kBadLinesNamed = 5;  // bad line numbers named before "N more"

    // One line per problem of loaded, without a line end; empty when it has none.
    static std::vector<std::string> Lines(const HexLoadResult& loaded);

    // "line 2 (wrong checksum)", worded for the file's format.
    static std::string BadLineName(const HexLoadResult::BadLine& line,
                                   ImageFormat format = ImageFormat::kHex);

    // The window's question for a file with problems: the file's title, its problems, the data
    // a download never sends (when plan has any), and whether to send what was read anyway.
    static std::string Question(const std::string& path, const HexLoadResult& loaded,
                                const CDownloadPlan& plan);

    // The caption of that question.
    static constexpr const char* kCaption = "Damaged HEX File";

    // "HEX file", "S-record file", "binary file".
    static const char* FileKind(ImageFormat format);

    // A file's title: its name without directory and without its last extension.
    static std::string FileTitle(const std::string& path);
};
