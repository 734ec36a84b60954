#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Looks for one text in bytes that arrive in pieces of any size. The part of the text that the
// last piece ended with is carried over to the next, so the text is found however the bytes
// were cut, and nothing that came before needs to be kept: a flood after the text cannot push it
// out of a window before it was looked at.
class CStreamMatcher {
public:
    explicit CStreamMatcher(std::string text);

    // Looks through the next piece; true once the text has been found, in this piece or before.
    bool Feed(std::string_view bytes);
    bool Found() const { return m_found; }

private:
    std::string m_text;
    // For each length of text matched so far, how much of it is still a start of the text when
    // the next byte does not go on with it.
    std::vector<std::size_t> m_fallback;
    std::size_t m_matched = 0;
    bool m_found = false;
};
