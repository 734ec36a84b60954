#pragma once

#include <string>
#include <vector>

#include "download/outcome_table.h"

// The command line's words for what the window shows in boxes, written once for every run: a
// box becomes its caption (the program's name when it has none) and its text, line by line.
class CConsoleText {
public:
    static constexpr const char* kProgramName = "z417-load";

    // "Timeout: Timeout on getting Response. ...", one entry per line of the text, no line ends.
    static std::vector<std::string> BoxLines(const MessageSpec& box);
    // A failure as the command line tells it: the port's own box, the download's box, then the
    // reason line, each line after prefix ("" for a single download, "<port>: " for several);
    // the reason line of a single download starts with the program's name instead.
    static std::vector<std::string> FailureLines(const std::string& prefix,
                                                 const OutcomeMessages& messages);
    // Whether fd shows on a terminal that takes cursor escapes: not one whose TERM is "dumb"
    // (an editor's or an IDE's console), where they would show as garbage.
    static bool TakesCursorEscapes(int fd);
};
