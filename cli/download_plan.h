#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CDryRunPort;
class CHexImage;

// What one download sends, worked out from a run of the download sequence against a dry-run port
// and from the image that run loaded: the runs of the scan, the routine's blocks, the bytes on
// the wire both ways and their time, and the loaded data that never reaches the target.
class CDownloadPlan {
public:
    static constexpr double kStrayByteReadSeconds = 0.1;
    static constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

    // Addresses first..last, of which bytes hold loaded data.
    struct Range {
        int first;
        int last;
        int bytes;
    };

    CDownloadPlan(const CDryRunPort& port, const CHexImage& image, std::int32_t destination);

    const std::vector<int>& Runs() const { return m_runs; }
    int BlockCount() const { return static_cast<int>(m_writes.size()) - 1; }
    std::uint64_t WireBytes() const { return m_bytesSent + m_bytesReceived; }
    // Time the bytes take on the line at baudRate, with the stray-byte read at the start; < 0
    // for a rate that is not positive.
    double WireSeconds(std::int32_t baudRate) const;

    // Loaded bytes that no block carries.
    // Bytes sent to RAM that the EEPROM routine does not copy (destination EEPROM only).

    void PrintSummary(std::FILE* err, const std::string& file, std::int32_t baudRate,
                      bool verbose) const;
    void PrintWarnings(std::FILE* err) const;

    static std::string DestinationName(std::int32_t destination);
    static std::string HexBytes(const std::uint8_t* data, std::size_t count);
    // "sync byte", "header 1234", "data", "final header" for a block as it goes on the wire.
    static std::string DescribeBlock(const std::uint8_t* data, std::size_t count);

private:
    std::vector<std::vector<std::uint8_t>> m_writes;
    std::int32_t m_destination;
    std::vector<int> m_runs;
    std::vector<int> m_routineBlocks;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_bytesReceived = 0;
    std::vector<Range> m_unsent;
    std::vector<Range> m_beyondEeprom;
};
