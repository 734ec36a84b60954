#include "download/binary_reader.h"

#include <algorithm>

#include "base/system_io.h"
#include "download/load_tally.h"

HexLoadResult CBinaryReader::Load(CHexImage& image, const std::string& path, int offset,
                                  const CHexImage::TextSink& output, const CLineReader::Tap* tap) {
    HexLoadResult result;
    result.format = ImageFormat::kBinary;
    const CUniqueFd file = CLoadTally::Open(image, path, result);
    if (!file.Valid()) {
        return result;
    }
    return LoadDescriptor(image, path, file.Get(), offset, output, tap);
}

HexLoadResult CBinaryReader::LoadDescriptor(CHexImage& image, const std::string& path, int fd,
                                            int offset, const CHexImage::TextSink& output,
                                            const CLineReader::Tap* tap) {
    HexLoadResult result;
    result.format = ImageFormat::kBinary;
    CLoadTally::Begin(image, result);
    CLoadTally tally(path, output, result);
    offset = std::clamp(offset, 0, kMaxOffset);
    long long address = offset;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = CSystemIo::Read(fd, buffer, sizeof buffer);
        if (got < 0) {
            return result;  // not read to its end: no summary, and the result says so
        }
        if (got == 0) {
            break;
        }
        if (tap != nullptr) {
            (*tap)(std::string_view(reinterpret_cast<const char*>(buffer),
                                    static_cast<std::size_t>(got)));
        }
        const long long room = std::max(0LL, CHexImage::kImageSize - address);
        const long long fits = std::min<long long>(room, got);
        tally.Store(image, static_cast<int>(address), buffer, static_cast<int>(fits));
        result.bytesBeyondImage += got - fits;
        address += got;
    }
    tally.Finish();
    return result;
}
