#pragma once

#include <cstddef>

// What a program file's content says of its format. A file whose first line that is not blank
// is a record is of that record's format; otherwise the file is taken as a whole: text whose
// lines are mostly records is of theirs (a damaged first line is then reported by the reader),
// other text or UTF-16 text is no program, anything else binary.
enum class FileContent { kEmpty, kHex, kSrec, kBinary, kText, kUtf16, kUnreadable };

// The lines of a file, fed byte by byte, counted by what they start with, and whether the file
// can be text at all: no byte that no text holds, UTF-8 throughout, no line longer than any
// text's. Lines end at a line feed or a carriage return, so a CR-only file counts line by line
// too. Holds a few counters only, whatever the file's size.
class CLineTally {
public:
    void Add(unsigned char c);
    // The first line that is not blank is a record: the rest cannot change the verdict.
    bool Decided() const { return m_first == FileContent::kHex || m_first == FileContent::kSrec; }
    // What the bytes added so far are, taken as the whole file (kEmpty: blanks alone, or none).
    FileContent Verdict();

    // A byte that no text holds: a control character other than the blanks, form feed, vertical
    // tab and the end-of-file mark some editors leave (Ctrl-Z).
    static bool IsBinaryByte(unsigned char c);

private:
    void EndLine();
    bool Utf8(unsigned char c);
    void Count(FileContent line);

    int m_column = 0;          // characters of the current line seen, up to 2
    std::size_t m_length = 0;  // bytes of the current line
    int m_continuations = 0;   // UTF-8 continuation bytes owed
    unsigned char m_start = 0;
    FileContent m_first = FileContent::kEmpty;  // the first line that is not blank
    int m_hex = 0;
    int m_srec = 0;
    int m_other = 0;
    bool m_binary = false;
};
