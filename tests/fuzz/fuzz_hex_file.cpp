// Loads arbitrary bytes as a HEX file: no crash, no write outside the image, and the file always
// counts as opened; what it holds is told by the result, which stays consistent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "download/hex_image.h"

namespace {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/z417-fuzz-" + std::to_string(::getpid()) +
           ".hex";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = TempPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    static CHexImage image;
    const HexLoadResult result = image.LoadHexFile(path, [](std::string_view) {});
    if (!result.opened || result.badLineCount < static_cast<long>(result.badLines.size()) ||
        result.badLines.size() > HexLoadResult::kBadLinesKept) {
        __builtin_trap();
    }
    return 0;
}
