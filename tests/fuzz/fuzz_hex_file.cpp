// Loads arbitrary bytes as a HEX file: no crash, no write outside the image, and the path is
// left as it was, since the file can always be opened.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "download/hex_image.h"
#include "fakes/recording_user_interface.h"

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
    RecordingUserInterface ui;
    std::string loadPath = path;
    image.LoadHexFile(loadPath, ui);
    if (loadPath != path || !ui.boxes.empty()) {
        __builtin_trap();
    }
    return 0;
}
