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
#include "download/srec_reader.h"

namespace {

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr const char* kCannotOpen = "the file cannot be opened";

// What the content says: a text format from its first characters that are not blank; nothing
// when the file is empty or blank, or binary when anything else comes first.
enum class Content { kEmpty, kHex, kSrec, kOther, kUnreadable };

// Reads from where fd stands (-1: a file that could not be opened).
Content Probe(int fd) {
    if (fd < 0) {
        return Content::kUnreadable;
    }
    unsigned char buffer[4096];
    bool first = true;
    bool afterS = false;  // the first character that is not blank was an 'S'
    for (;;) {
        const ssize_t got = CSystemIo::Read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return afterS ? Content::kOther : Content::kEmpty;
        }
        ssize_t i = 0;
        if (first && got >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, buffer)) {
            i = 3;
        }
        first = false;
        for (; i < got; ++i) {
            const unsigned char c = buffer[i];
            if (afterS) {
                return c >= '0' && c <= '9' ? Content::kSrec : Content::kOther;
            }
            if (IsBlank(c)) {
                continue;
            }
            if (c == ':') {
                return Content::kHex;
            }
            if (c != 'S') {
                return Content::kOther;
            }
            afterS = true;
        }
    }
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
        m_format = FindOpened(m_path, m_file.Get(), m_reason, named);
    }
}

ImageFormat CImageFile::Find(const std::string& path, std::string* reason, bool named) {
    std::string ignored;
    struct stat info {};
    int error = 0;
    const CUniqueFd file =
        path.empty() ? CUniqueFd() : CUniqueFd::OpenRegularFile(path, info, error);
    return FindOpened(path, file.Get(), reason != nullptr ? *reason : ignored, named);
}

ImageFormat CImageFile::FindOpened(const std::string& path, int fd, std::string& why, bool named) {
    why = "from the file's content";
    if (path.empty()) {
        why = kCannotOpen;
        return ImageFormat::kHex;
    }
    switch (Probe(fd)) {
        case Content::kSrec:
            return ImageFormat::kSrec;
        case Content::kOther:
            break;
        case Content::kEmpty:
            why = "the file is empty or blank";
            return ImageFormat::kHex;
        case Content::kUnreadable:
            why = kCannotOpen;
            return ImageFormat::kHex;
        case Content::kHex:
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
    return ImageFormat::kBinary;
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
