// Test-only tool: loads a HEX file with CHexImage and writes the 64 KiB image as raw bytes, so
// the image can be compared with what another HEX tool makes of the same file.
// Usage: z417_hex_dump FILE OUT. Exit status 0 when written, 1 when the file could not be loaded
// or OUT could not be written, 2 for a usage error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "download/hex_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: z417_hex_dump FILE OUT\n";
        return 2;
    }
    const std::string path = argv[1];
    static CHexImage image;  // 64 KiB: kept off the stack
    // The reader's texts go to standard error, keeping standard output free.
    const HexLoadResult loaded =
        image.LoadHexFile(path, [](std::string_view text) { std::cerr << text; });
    if (!loaded.opened) {
        std::cerr << CHexImage::OpenFailureText(path);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.m_memory), sizeof image.m_memory);
    out.close();
    return out ? 0 : 1;
}
