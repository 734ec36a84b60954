#include "cli/console_text.h"

#include <cstdlib>
#include <cstring>

#include "base/console_screen.h"

bool CConsoleText::TakesCursorEscapes(int fd) {
    const char* term = std::getenv("TERM");
    return CConsoleScreen::IsTerminal(fd) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

std::vector<std::string> CConsoleText::BoxLines(const MessageSpec& box) {
    const std::string title = box.caption.empty() ? kProgramName : box.caption;
    std::string text = title + ": " + box.text;
    if (text.back() == '\n') {
        text.pop_back();
    }
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        if (end == std::string::npos) {
            return lines;
        }
        from = end + 1;
    }
}

std::vector<std::string> CConsoleText::FailureLines(const std::string& prefix,
                                                    const OutcomeMessages& messages) {
    std::vector<std::string> lines;
    for (const auto& box : {messages.portBox, messages.box}) {
        if (box) {
            for (const std::string& line : BoxLines(*box)) {
                lines.push_back(prefix + line);
            }
        }
    }
    // The reason speaks for the program, or for the board's port where it has one: never both.
    if (!messages.reason.empty()) {
        lines.push_back((prefix.empty() ? std::string(kProgramName) + ": " : prefix) +
                        messages.reason);
    }
    return lines;
}
