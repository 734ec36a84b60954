#include "download/image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/system_io.h"
#include "base/unique_fd.h"
#include "download/binary_reader.h"
#include "download/line_tally.h"
#include "download/srec_reader.h"

namespace {

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr const char* kCannotOpen = "the file cannot be opened";
// The most of a file the look at its lines reads: far more than the records of a full image
// take, so the rest cannot change the verdict, and a huge file is not read twice.
constexpr std::size_t kProbeLimit = std::size_t{4} << 20;

// UTF-16 text: a byte-order mark of either order, or, without one, a start whose every second
// byte is zero and whose first character is a record's, as a HEX or S-record file saved as
// "Unicode" has. Every code unit of the first read must be text for either.
bool IsUtf16(const unsigned char* bytes, ssize_t got) {
    if (got < 4) {
        return false;
    }
    const bool littleMark = bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool bigMark = bytes[0] == 0xFE && bytes[1] == 0xFF;
    const bool littleBare = bytes[1] == 0 && (bytes[0] == ':' || bytes[0] == 'S');
    const bool bigBare = bytes[0] == 0 && (bytes[1] == ':' || bytes[1] == 'S');
    if (!littleMark && !bigMark && !littleBare && !bigBare) {
        return false;
    }
    const bool little = littleMark || littleBare;
    const bool marked = littleMark || bigMark;
    for (ssize_t i = marked ? 2 : 0; i + 1 < got; i += 2) {
        const unsigned high = little ? bytes[i + 1] : bytes[i];
        const unsigned low = little ? bytes[i] : bytes[i + 1];
        const unsigned unit = high << 8 | low;
        if (unit < 0x100 ? CLineTally::IsBinaryByte(static_cast<unsigned char>(unit)) : !marked) {
            return false;  // without a mark, only the ASCII characters count as text
        }
    }
    return true;
}

// Reads from where fd stands (-1: a file that could not be opened).
FileContent Probe(int fd) {
    if (fd < 0) {
        return FileContent::kUnreadable;
    }
    unsigned char buffer[4096];
    CLineTally tally;
    for (std::size_t total = 0; total < kProbeLimit;) {
        const ssize_t got = CSystemIo::Read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        ssize_t i = 0;
        if (total == 0 && IsUtf16(buffer, got)) {
            return FileContent::kUtf16;
        }
        if (total == 0 && got >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, buffer)) {
            i = 3;
        }
        total += static_cast<std::size_t>(got);
        for (; i < got && !tally.Decided(); ++i) {
            tally.Add(buffer[i]);
        }
        if (tally.Decided()) {
            break;
        }
    }
    return tally.Verdict();
}

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

CImageFile::CImageFile(std::string path, std::optional<ImageFormat> given, bool named)
    : m_path(std::move(path)), m_given(given.has_value()) {
    if (!m_path.empty()) {
        struct stat info {};
        m_file = CUniqueFd::OpenRegularFile(m_path, info, m_openError);
    }
    if (given) {
        m_format = *given;
        m_reason = "--format";
    } else {
        m_format = FindOpened(m_path, m_file.Get(), m_reason, named, &m_text);
    }
}

ImageFormat CImageFile::Find(const std::string& path, std::string* reason, bool named) {
    std::string ignored;
    struct stat info {};
    int error = 0;
    const CUniqueFd file =
        path.empty() ? CUniqueFd() : CUniqueFd::OpenRegularFile(path, info, error);
    return FindOpened(path, file.Get(), reason != nullptr ? *reason : ignored, named, nullptr);
}

ImageFormat CImageFile::FindOpened(const std::string& path, int fd, std::string& why, bool named,
                                   TextKind* text) {
    why = "from the file's content";
    if (path.empty()) {
        why = kCannotOpen;
        return ImageFormat::kHex;
    }
    const FileContent content = Probe(fd);
    switch (content) {
        case FileContent::kSrec:
            return ImageFormat::kSrec;
        case FileContent::kBinary:
        case FileContent::kText:
        case FileContent::kUtf16:
            break;
        case FileContent::kEmpty:
            why = "the file is empty or blank";
            return ImageFormat::kHex;
        case FileContent::kUnreadable:
            why = kCannotOpen;
            return ImageFormat::kHex;
        case FileContent::kHex:
            return ImageFormat::kHex;
    }
    if (!named) {
        why = "its content is no text record, and it has no name to tell";
        return ImageFormat::kHex;
    }
    const std::string extension = LowerExtension(path);
    why = "from the file's name; its content is no text record";
    for (const char* hex : {".hex", ".ihx", ".ihex"}) {
        if (extension == hex) {
            return ImageFormat::kHex;
        }
    }
    for (const char* srec : {".srec", ".s19", ".s28", ".s37", ".mot"}) {
        if (extension == srec) {
            return ImageFormat::kSrec;
        }
    }
    why = "from the file's content";
    if (content != FileContent::kBinary && text != nullptr) {
        *text = content == FileContent::kUtf16 ? TextKind::kUtf16 : TextKind::kPlain;
        why += content == FileContent::kUtf16 ? ", which is UTF-16 text"
                                              : ", which is text but no records";
    }
    return ImageFormat::kBinary;
}

std::string CImageFile::TextRefusal(const std::string& name) const {
    switch (m_text) {
        case TextKind::kPlain:
            return "'" + name + "' is text that holds no HEX records or S-records, not a binary";
        case TextKind::kUtf16:
            return "'" + name +
                   "' is UTF-16 text, which no reader takes (save it as ASCII or UTF-8), not a "
                   "binary";
        case TextKind::kNone:
            break;
    }
    return {};
}

HexLoadResult CImageFile::Load(CHexImage& image, std::optional<int> offset,
                               const CHexImage::TextSink& output,
                               const CLineReader::Tap* tap) const {
    if (m_path.empty()) {
        return image.LoadHexFile(m_path, output);  // the missing-name text, whatever the format
    }
    if (!m_file.Valid() || !CSystemIo::Rewind(m_file.Get())) {
        // What its reader says of a file it cannot open: nothing, and the image stays.
        HexLoadResult result;
        result.format = m_format;
        result.openError = m_file.Valid() ? errno : m_openError;
        return result;
    }
    const int fd = m_file.Get();
    switch (m_format) {
        case ImageFormat::kSrec:
            return CSrecReader::LoadDescriptor(image, m_path, fd, output, tap);
        case ImageFormat::kBinary:
            return CBinaryReader::LoadDescriptor(image, m_path, fd, offset.value_or(0), output,
                                                 tap);
        case ImageFormat::kHex:
            break;
    }
    return image.LoadHexDescriptor(m_path, fd, output, tap);
}

std::string CImageFile::OffsetMisuse(const std::string& name) const {
    // A file that cannot be opened is reported as such by its reader, not as a misused option.
    if (m_format == ImageFormat::kBinary || m_reason == kCannotOpen) {
        return {};
    }
    return std::string("--offset places a binary file, and '") + name + "' is read as " +
           Name(m_format) + " (" + m_reason + "); --format bin reads it as binary";
}

std::string CImageFile::Description(std::optional<int> offset) const {
    std::string text = std::string("format: ") + Name(m_format);
    if (m_format == ImageFormat::kBinary) {
        char at[32];
        std::snprintf(at, sizeof at, " at %04X", static_cast<unsigned>(offset.value_or(0)));
        text += at;
    }
    return text + " (" + m_reason + ")";
}

std::optional<ImageFormat> CImageFile::ParseKeyword(std::string_view keyword) {
    if (keyword == "hex") {
        return ImageFormat::kHex;
    }
    if (keyword == "srec") {
        return ImageFormat::kSrec;
    }
    if (keyword == "bin") {
        return ImageFormat::kBinary;
    }
    return std::nullopt;
}

bool CImageFile::NamedBinary(const std::string& path) {
    return LowerExtension(path) == ".bin";
}

const char* CImageFile::Name(ImageFormat format) {
    switch (format) {
        case ImageFormat::kSrec:
            return "S-records";
        case ImageFormat::kBinary:
            return "binary";
        case ImageFormat::kHex:
            break;
    }
    return "Intel HEX";
}
