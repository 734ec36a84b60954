#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "download/hex_image.h"
#include "download/image_format.h"

// A program file and the reader chosen for it: the format the user gave, or else the one the
// file's content points to. Without a given format:
// - the first character that is not a blank (space, tab, CR, LF; a UTF-8 byte-order mark at the
//   start is passed over too) decides: ':' is Intel HEX, 'S' followed by a digit S-records; the
//   reader then reports any blank lines before it as it reports bad lines anywhere;
// - an empty file, or one of blanks alone, is read as Intel HEX: it holds no program, and the
//   HEX reader says so (no end record), so it is never sent as if it were one;
// - otherwise the file is looked at as a whole, its lines ending at a line feed or a carriage
//   return: text whose lines are mostly records (as many as the others at least) is of their
//   format, so that a damaged first line is reported by the reader instead of sending the text
//   as bytes;
// - any other content is binary, unless the file's name ends in an extension of a text format
//   (.hex, .ihx, .ihex; .srec, .s19, .s28, .s37, .mot, in any letter case): such a file is read
//   as its name says, so that a damaged or mistaken file is reported line by line and refused
//   instead of being sent as raw bytes; a file without a name of its own (standard input) is
//   read as Intel HEX then, as such input always was, so raw bytes from it need the format;
// - a file that cannot be opened goes to the HEX reader, which reports it as it always has.
// A file found to be binary whose content is text after all (UTF-16 text among it) is no
// program image: TextRefusal says so, and the front ends send it only when the user gives the
// binary format or answers that it be sent.
// The file is opened once, when the object is made: the format is found from the very file the
// reader then reads, whatever becomes of its name meanwhile.
class CImageFile {
public:
    // named: the path is the file's own name, whose extension counts (not so for a copy of
    // standard input).
    CImageFile(std::string path, std::optional<ImageFormat> given, bool named = true);

    ImageFormat Format() const { return m_format; }
    // The format was given, not found.
    bool Given() const { return m_given; }
    // What a file found to be binary holds instead: text, or UTF-16 text.
    enum class TextKind { kNone, kPlain, kUtf16 };
    TextKind Text() const { return m_text; }
    // Why the file, found to be binary, is text instead, naming it as name ("'notes' is text
    // that holds no HEX records or S-records, not a binary"); empty for any other file.
    std::string TextRefusal(const std::string& name) const;

    // Loads the file into image with its format's reader, whose texts go to output, from its
    // first byte (each load reads it whole from the one open). offset
    // places a binary (0 when empty); an empty path gets the HEX reader's missing-name text.
    // tap, when given, hears every byte of the file as the reader reads it (the whole file, also
    // past a HEX file's end record), so that a digest of the file is one of the bytes loaded.
    HexLoadResult Load(CHexImage& image, std::optional<int> offset,
                       const CHexImage::TextSink& output,
                       const CLineReader::Tap* tap = nullptr) const;

    // Why an offset cannot apply to this file, naming it as name; empty when it can (a binary),
    // and when the file cannot be opened, which its reader reports.
    std::string OffsetMisuse(const std::string& name) const;
    // "format: binary at 0100 (from the file's content)", for a verbose account.
    std::string Description(std::optional<int> offset) const;

    // The format the rule above finds for the file at path; reason, when given, receives how
    // ("from the file's content").
    static ImageFormat Find(const std::string& path, std::string* reason = nullptr,
                            bool named = true);
    // "hex", "srec" or "bin", as the command line takes them.
    static std::optional<ImageFormat> ParseKeyword(std::string_view keyword);
    // "Intel HEX", "S-records", "binary".
    static const char* Name(ImageFormat format);
    // Whether the name says the file is a binary: its extension is .bin, in any letter case.
    static bool NamedBinary(const std::string& path);

private:
    // The rule above for the file at path, open on fd (-1: it cannot be opened); why receives
    // how, and text, when given, what a binary holds instead when it is text.
    static ImageFormat FindOpened(const std::string& path, int fd, std::string& why, bool named,
                                  TextKind* text);

    std::string m_path;
    CUniqueFd m_file;  // the file opened once; invalid when it cannot be
    int m_openError = 0;
    ImageFormat m_format = ImageFormat::kHex;
    bool m_given;
    TextKind m_text = TextKind::kNone;
    std::string m_reason;  // how the format was chosen
};
