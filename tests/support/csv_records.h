#pragma once

#include <optional>
#include <string>
#include <vector>

// The records of a CSV text as RFC 4180 reads them (fields quoted or not, quotes doubled inside
// quotes, line breaks inside quotes kept), each record ended by LF; nothing when the text is no
// well-formed CSV: a quote inside an unquoted field, text after a closing quote, an unquoted CR,
// a quoted field left open, or a last record without its LF.
inline std::optional<std::vector<std::vector<std::string>>> CsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> cells(1);
    bool quoted = false;
    bool atStart = true;  // at the start of a field
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                cells.back() += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else {
                quoted = false;
                if (i + 1 < text.size() && text[i + 1] != ',' && text[i + 1] != '\n') {
                    return std::nullopt;
                }
            }
            continue;
        }
        if (c == '"' && atStart) {
            quoted = true;
            atStart = false;
        } else if (c == '"' || c == '\r') {
            return std::nullopt;
        } else if (c == ',') {
            cells.emplace_back();
            atStart = true;
        } else if (c == '\n') {
            records.push_back(std::move(cells));
            cells.assign(1, std::string());
            atStart = true;
        } else {
            cells.back() += c;
            atStart = false;
        }
    }
    if (quoted || cells.size() != 1 || !cells.front().empty()) {
        return std::nullopt;
    }
    return records;
}
