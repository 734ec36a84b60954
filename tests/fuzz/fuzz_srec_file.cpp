// Loads arbitrary bytes as an S-record file: no crash, no write outside the image, and the file
// always counts as opened; what it holds is told by the result, which stays consistent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/srec_reader.h"

namespace {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/z417-fuzz-srec-" +
           std::to_string(::getpid()) + ".s19";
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
    std::string output;
    const HexLoadResult result =
        CSrecReader::Load(image, path, [&output](std::string_view text) { output += text; });
    if (!result.opened || result.format != ImageFormat::kSrec ||
        result.badLineCount < static_cast<long>(result.badLines.size()) ||
        result.badLines.size() > HexLoadResult::kBadLinesKept || result.bytesBeyondImage != 0 ||
        // The summary comes exactly when the file was read whole.
        result.endRecord != (output.find("   Loaded ") != std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
