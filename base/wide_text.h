#pragma once

#include <string>
#include <string_view>

// Windows' own text is UTF-16, the program's UTF-8. Names go through these on their way to and
// from Windows' wide-character functions, so that a file, a folder or a user named in any
// script reaches the system as it was typed, whatever the machine's ANSI code page.
class CWideText {
public:
    // Bytes that are not UTF-8 become U+FFFD each.
    static std::wstring FromUtf8(std::string_view utf8);
    // A lone surrogate becomes U+FFFD.
    static std::string ToUtf8(std::wstring_view wide);
};
