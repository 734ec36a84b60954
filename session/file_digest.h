#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The SHA-256 of a file's bytes, for the record of what went onto a board.
class CFileDigest {
public:
    // Fills hex (64 lower-case digits) and size; false with the system's error text in error
    // when the file cannot be read.
    static bool Sha256(const std::string& path, std::string& hex, std::uint64_t& size,
                       std::string& error);
    // The SHA-256 of bytes already read, as 64 lower-case digits; empty when the system offers
    // no SHA-256.
    static std::string Sha256Of(std::string_view bytes);
};
