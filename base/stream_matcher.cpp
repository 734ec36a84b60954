#include "base/stream_matcher.h"

#include <utility>

CStreamMatcher::CStreamMatcher(std::string text)
    : m_text(std::move(text)), m_fallback(m_text.size() + 1, 0), m_found(m_text.empty()) {
    // m_fallback[n]: the longest proper end of the text's first n bytes that is also a start.
    std::size_t length = 0;
    for (std::size_t i = 1; i < m_text.size(); ++i) {
        while (length > 0 && m_text[i] != m_text[length]) {
            length = m_fallback[length];
        }
        if (m_text[i] == m_text[length]) {
            ++length;
        }
        m_fallback[i + 1] = length;
    }
}

bool CStreamMatcher::Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && !m_found; ++i) {
        while (m_matched > 0 && bytes[i] != m_text[m_matched]) {
            m_matched = m_fallback[m_matched];
        }
        if (bytes[i] == m_text[m_matched]) {
            ++m_matched;
        }
        m_found = m_matched == m_text.size();
    }
    return m_found;
}
