#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Small HEX files for tests: records with correct checksums, written into a temporary
// directory that is removed again.
namespace hexfixture {

inline const std::string kEndRecord = ":00000001FF";

// One record line with a correct checksum.
inline std::string Record(int address, const std::vector<std::uint8_t>& data, int type = 0) {
    unsigned sum = static_cast<unsigned>(data.size()) + static_cast<unsigned>(address >> 8) +
                   static_cast<unsigned>(address & 0xFF) + static_cast<unsigned>(type);
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()),
                  static_cast<unsigned>(address), static_cast<unsigned>(type));
    std::string line = text;
    for (auto b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

// One S-record line with a correct checksum: type 0-9, the address in the type's width.
inline std::string SRecord(int type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
    static constexpr int kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const int addressBytes = kAddressBytes[type];
    const auto count =
        static_cast<unsigned>(static_cast<std::size_t>(addressBytes) + data.size() + 1);
    char text[16];
    std::snprintf(text, sizeof text, "S%d%02X", type, count);
    std::string line = text;
    unsigned sum = count;
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    for (auto b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
    return line + text;
}

class TempDir {
public:
    // A new folder under the temporary directory, its name unique on the machine (mkdtemp), so
    // that tests running at once never share one.
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "z417-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder " + pattern);
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

    // Writes the lines, each ended with LF, and returns the file's path.
    std::string WriteHex(const std::string& name, const std::vector<std::string>& lines) const {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        for (const auto& line : lines) {
            out << line << '\n';
        }
        return path;
    }

private:
    std::filesystem::path m_path;
};

// Reads a whole file as bytes; empty when it does not exist.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 8-byte header block announcing a 64-byte data block for address.
inline std::vector<std::uint8_t> Header(int address) {
    std::vector<std::uint8_t> h = {0x00,
                                   0x00,
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address & 0xFF),
                                   0x43,
                                   0x00,
                                   0x00,
                                   0x00};
    for (std::size_t i = 0; i < 7; ++i) {
        h[7] ^= h[i];
    }
    return h;
}

// The final header with its mode byte.
inline std::vector<std::uint8_t> Final(std::uint8_t mode) {
    return {0x00, mode, 0, 0, 0, 0, 0, mode};
}

// How many descriptors this process holds open (the directory's own included).
inline std::size_t OpenDescriptors() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

}  // namespace hexfixture
