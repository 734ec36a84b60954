// Reads and writes a profile of arbitrary content: no crash, and a write that reports success
// reads back as written while every other setting keeps its value.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/profile.h"

namespace {

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/z417-fuzz-" + std::to_string(::getpid()) +
           ".INI";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes choose the key and the value to write; the rest is the file.
    if (size < 2) {
        return 0;
    }
    const std::size_t valueLength = data[0] % 24;
    const char* const keys[] = {"Baudrate", "Port", "Destination", "port", "Other"};
    const std::string key = keys[data[1] % 5];
    data += 2;
    size -= 2;
    const std::size_t take = valueLength < size ? valueLength : size;
    const std::string value(reinterpret_cast<const char*>(data), take);
    data += take;
    size -= take;

    static const std::string path = TempPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    CProfile profile(path);
    const int baud = profile.GetProfileInt("Port", "Baudrate", 9600);
    const std::string port = profile.GetProfileString("Port", "Port", "COM1");
    const std::string other = profile.GetProfileString("Other", "Key", "none");
    if (port.size() > CProfile::kMaxValueLength) {
        __builtin_trap();
    }
    if (profile.WriteProfileString("Port", key, value)) {
        // Blanks around a value are trimmed on reading, so only a value without them reads back
        // character for character.
        auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        const bool plain = !value.empty() && !blank(value.front()) && !blank(value.back());
        if (plain && profile.GetProfileString("Port", key, "") != value) {
            __builtin_trap();
        }
        if (key != "Baudrate" && profile.GetProfileInt("Port", "Baudrate", 9600) != baud) {
            __builtin_trap();
        }
        if (profile.GetProfileString("Other", "Key", "none") != other) {
            __builtin_trap();
        }
    }
    std::remove(path.c_str());
    return 0;
}
