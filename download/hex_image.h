#pragma once

#include <cstdint>
#include <string>

class IUserInterface;

// A 64 KiB picture of the target's code address space, filled from an Intel HEX file. A byte
// equal to the fill byte holds no loaded data.
class CHexImage {
public:
    static constexpr int kImageSize = 0x10000;
    static constexpr int kMaxDataValues = 256;
    static constexpr int kLineBufferSize = 1000;  // a line is read as at most 999 characters

    CHexImage();
    virtual ~CHexImage() = default;

    // Checks one line of text without its line end. Fills data (room for kMaxDataValues values),
    // address, count and type; returns 1 for a valid record and 0 otherwise, after which the
    // outputs mean nothing.
    static int ParseRecord(const char* line, int* data, int& address, int& count, int& type);

    // Loads the file named by path. Writes its summary and its complaints about bad lines as
    // standard-output text through ui; when the file cannot be opened, shows a message box and
    // empties path. Every other outcome leaves path as it was.
    void LoadHexFile(std::string& path, IUserInterface& ui);

    // errno of the last failed open (0 after a successful one), for front ends that explain it.
    int LastOpenError() const { return m_lastOpenError; }

    std::uint8_t m_fillByte;
    std::uint8_t m_memory[kImageSize];

private:
    int m_lastOpenError = 0;
};
