#include "download/load_tally.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

CLoadTally::CLoadTally(const std::string& path, const CHexImage::TextSink& output,
                       HexLoadResult& result)
    : m_path(path), m_output(output), m_result(result) {}

CUniqueFd CLoadTally::Open(CHexImage& image, const std::string& path, HexLoadResult& result) {
    // Only regular files: a directory, a FIFO or a device would block or read as no program.
    struct stat info {};
    CUniqueFd file = CUniqueFd::OpenRegularFile(path, info, result.openError);
    if (file.Valid()) {
        Begin(image, result);
    }
    return file;
}

void CLoadTally::Begin(CHexImage& image, HexLoadResult& result) {
    result.opened = true;
    // A load starts from an empty image, so that no byte of an earlier file is sent with it.
    std::memset(image.m_memory, image.m_fillByte, sizeof image.m_memory);
}

void CLoadTally::Store(CHexImage& image, int address, const std::uint8_t* bytes, int count) {
    if (count <= 0) {
        return;
    }
    std::memcpy(image.m_memory + address, bytes, static_cast<std::size_t>(count));
    m_result.bytesLoaded += count;
    m_lowest = std::min(m_lowest, address);
    m_highest = std::max(m_highest, address + count - 1);
}

void CLoadTally::BadLine(long number, RecordCheck check) {
    char text[48];
    m_output("   Error: '");
    m_output(m_path);
    std::snprintf(text, sizeof text, "', line: %ld\n", number);
    m_output(text);
    if (m_result.badLines.size() < HexLoadResult::kBadLinesKept) {
        m_result.badLines.push_back({number, check});
    }
    ++m_result.badLineCount;
}

void CLoadTally::Finish() {
    char text[64];
    std::snprintf(text, sizeof text, "   Loaded %lld bytes between:", m_result.bytesLoaded);
    m_output(text);
    std::snprintf(text, sizeof text, " %04X to %04X\n", static_cast<unsigned>(m_lowest),
                  static_cast<unsigned>(m_highest));
    m_output(text);
    m_result.endRecord = true;
}
