#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "download/hex_image.h"

// The enums by number in the tests' failure messages, rather than as raw bytes.
inline void PrintTo(RecordCheck check, std::ostream* out) {
    *out << "RecordCheck(" << static_cast<int>(check) << ")";
}
inline void PrintTo(ImageFormat format, std::ostream* out) {
    *out << "ImageFormat(" << static_cast<int>(format) << ")";
}

// What a load should leave in the image, and a comparison that names the first difference.
namespace imagecheck {

struct ByteRun {
    int address;
    std::vector<std::uint8_t> bytes;
};

// The fill byte everywhere except the given runs.
inline std::vector<std::uint8_t> ImageWith(const std::vector<ByteRun>& runs) {
    std::vector<std::uint8_t> image(CHexImage::kImageSize, 0xFF);
    for (const ByteRun& run : runs) {
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            image[static_cast<std::size_t>(run.address) + i] = run.bytes[i];
        }
    }
    return image;
}

inline ::testing::AssertionResult SameImage(const CHexImage& image,
                                            const std::vector<std::uint8_t>& expected) {
    for (std::size_t a = 0; a < expected.size(); ++a) {
        if (image.m_memory[a] != expected[a]) {
            return ::testing::AssertionFailure()
                   << "first difference at address " << std::hex << a << ": image holds "
                   << int{image.m_memory[a]} << ", expected " << int{expected[a]};
        }
    }
    return ::testing::AssertionSuccess();
}

// Writes content byte for byte into a file named after the running test and returns its path.
inline std::string WriteTestFile(const std::string& content, const std::string& suffix) {
    static int counter = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = ::testing::TempDir() + "z417_" + info->test_suite_name() + "_" +
                             info->name() + "_" + std::to_string(counter++) + suffix;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

inline std::string ErrorText(const std::string& path, long line) {
    return "   Error: '" + path + "', line: " + std::to_string(line) + "\n";
}

}  // namespace imagecheck
