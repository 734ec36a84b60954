// Loads arbitrary bytes as a program file of any format, the way the window and the command line
// do without --format: the first two input bytes are the binary offset, the rest is the file.
// No crash, no write outside the image, and a result that agrees with itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/image_file.h"

namespace {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/z417-fuzz-image-" +
           std::to_string(::getpid()) + ".bin";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int offset = data[0] << 8 | data[1];
    static const std::string path = TempPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data + 2, 1, size - 2, file);
    std::fclose(file);

    static CHexImage image;
    const CImageFile imageFile(path, std::nullopt);
    const HexLoadResult result = imageFile.Load(image, offset, [](std::string_view) {});
    const long long fileSize = static_cast<long long>(size - 2);
    if (!result.opened || result.format != imageFile.Format() ||
        result.badLineCount < static_cast<long>(result.badLines.size()) ||
        result.badLines.size() > HexLoadResult::kBadLinesKept || result.bytesLoaded < 0 ||
        result.bytesBeyondImage < 0) {
        __builtin_trap();
    }
    // A binary is stored or counted byte for byte, and only past FFFF is anything left out.
    if (result.format == ImageFormat::kBinary &&
        (result.bytesLoaded + result.bytesBeyondImage != fileSize ||
         result.bytesLoaded != std::min<long long>(fileSize, 0x10000 - offset))) {
        __builtin_trap();
    }
    return 0;
}
