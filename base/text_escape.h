#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from the system (device names, USB strings, paths, reasons) written into JSON and CSV.
// Such texts may hold any bytes; the output is always valid UTF-8. Well-formed UTF-8 passes
// through as it is, and each byte that belongs to no well-formed sequence (a stray continuation
// byte, a truncated or overlong sequence, a surrogate, a byte that no sequence starts with)
// stands for U+FFFD: one replacement character per such byte, so that the damage shows where it
// was and how large it was. A byte cannot be kept as the character of its own value: \u00ff would
// claim the text held a character it never held.
class CTextEscape {
public:
    // A quoted JSON string. Quotes, backslashes and control characters (DEL included) are
    // escaped; U+FFFD is written as the escape \ufffd.
    static std::string JsonString(std::string_view text);
    // A CSV field, quoted (with its quotes doubled) when it holds a comma, a quote or a line
    // break. U+FFFD is written as its UTF-8 bytes, CSV having no escapes.
    static std::string CsvField(std::string_view text);
    // A CSV field for a text cell that a spreadsheet will open: as CsvField, and a text that
    // starts with '=', '+', '-' or '@' (which spreadsheets run as a formula) or with a tab or a
    // carriage return (which some of them pass over to find one) gets a leading apostrophe, the
    // mark by which spreadsheet users enter a text that would otherwise be taken for a formula.
    static std::string CsvCell(std::string_view text);
    // The length of the well-formed UTF-8 sequence that starts at text[i] (1 for ASCII), 0 when
    // the bytes there form none.
    static std::size_t Utf8Length(std::string_view text, std::size_t i);
};
