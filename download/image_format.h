#pragma once

// The formats a program file can come in, each with its own reader.
enum class ImageFormat {
    kHex,     // Intel HEX
    kSrec,    // Motorola S-records
    kBinary,  // the bytes themselves, placed at an offset
};
