#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/protocol.h"

class CHexImage;

// What one download sends, worked out from the image and the destination alone: the blocks of
// the scan's runs, the EEPROM routine's blocks when the destination asks for them, the final
// header, and the loaded data that never reaches the target. A pure function of its inputs: the
// dry run, the progress bar, the warnings and the transfer all take it from here.
class CDownloadPlan {
public:
    // The read before the sync byte waits one reply time when no stray byte is there.
    static constexpr double kStrayByteReadSeconds = kReplyTimeoutMs / 1000.0;

    enum class BlockKind { kHeader, kData, kFinal };

    struct Block {
        BlockKind kind;
        int address;   // target address of the data (the header's for a header); 0 for final
        bool routine;  // carries the EEPROM routine
        std::vector<std::uint8_t> bytes;
    };

    // Addresses first..last, of which bytes hold loaded data.
    struct Range {
        int first;
        int last;
        int bytes;
    };

    // Builds the plan for image and destination with payloads of blockSize bytes. A block size of
    // zero moves the scan on by one address, so that the scan ends.
    static CDownloadPlan Make(const CHexImage& image, std::int32_t destination,
                              std::uint8_t blockSize);

    std::int32_t Destination() const { return m_destination; }
    std::uint8_t BlockSize() const { return m_blockSize; }
    // Every block in the order the download sends them, the final header last.
    const std::vector<Block>& Blocks() const { return m_blocks; }
    // Start addresses of the scan's runs, ascending.
    const std::vector<int>& Runs() const { return m_runs; }
    // Target addresses of the routine's blocks (destination EEPROM only).
    const std::vector<int>& RoutineBlocks() const { return m_routineBlocks; }
    // Loaded bytes that no block carries.
    const std::vector<Range>& Unsent() const { return m_unsent; }
    // Bytes sent to RAM that the EEPROM routine does not copy (destination EEPROM only).
    const std::vector<Range>& BeyondEeprom() const { return m_beyondEeprom; }

    // Blocks after the sync byte.
    int BlockCount() const { return static_cast<int>(m_blocks.size()); }
    // Bytes a download puts on the wire when every block is accepted at once: the sync byte and
    // the blocks one way, one reply for each of them the other.
    std::uint64_t BytesSent() const;
    std::uint64_t BytesReceived() const { return m_blocks.size() + 1; }
    std::uint64_t WireBytes() const { return BytesSent() + BytesReceived(); }
    // Time those bytes take on the line at baudRate, with the stray-byte read at the start; < 0
    // for a rate that is not positive.
    double WireSeconds(std::int32_t baudRate) const;

    // "SRAM", "EEPROM" or "code N (mode byte NN)".
    static std::string DestinationName(std::int32_t destination);
    static std::string HexBytes(const std::uint8_t* data, std::size_t count);
    // "sync byte", "header 1234", "data", "final header" for bytes as they go on the wire.
    static std::string DescribeBlock(const std::uint8_t* data, std::size_t count);

private:
    std::int32_t m_destination = 0;
    std::uint8_t m_blockSize = 0;
    std::vector<Block> m_blocks;
    std::vector<int> m_runs;
    std::vector<int> m_routineBlocks;
    std::vector<Range> m_unsent;
    std::vector<Range> m_beyondEeprom;
};
