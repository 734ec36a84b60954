#include "download/download_plan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "download/boot_block.h"
#include "download/eeprom_routine.h"
#include "download/hex_image.h"
#include "download/protocol.h"

namespace {

// The routine copies RAM from 0000 into the EEPROM behind its 8-byte marker, so RAM from here on
// never reaches the EEPROM.
constexpr int kEepromCopyEnd = kEepromSize - kEepromMarkerLength;

bool IsFinalHeader(const std::uint8_t* data, std::size_t count) {
    return count == kHeaderLength && data[0] == kHeaderBlockType && data[kHeaderLengthOffset] == 0;
}

// The first address from a on whose byte is not the fill byte; the image's size when there is
// none. Most of a 64 KiB image is fill: it is passed over eight bytes at a time.
int NextLoaded(const CHexImage& image, int a) {
    const std::uint64_t fill = 0x0101010101010101ULL * image.m_fillByte;
    for (; a + 8 <= CHexImage::kImageSize; a += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, &image.m_memory[a], sizeof eight);
        if (eight != fill) {
            break;
        }
    }
    while (a < CHexImage::kImageSize && image.m_memory[a] == image.m_fillByte) {
        ++a;
    }
    return a;
}

// Ranges of the loaded addresses for which wanted(address) holds. Program data holds bytes equal
// to the fill byte here and there; gaps shorter than a run join their neighbours, so that one
// stretch of program shows as one range.
template <typename Predicate>
std::vector<CDownloadPlan::Range> RangesWhere(const CHexImage& image, Predicate wanted) {
    std::vector<CDownloadPlan::Range> ranges;
    for (int a = NextLoaded(image, 0); a < CHexImage::kImageSize; a = NextLoaded(image, a + 1)) {
        if (!wanted(a)) {
            continue;
        }
        if (!ranges.empty() && a - ranges.back().last <= kBlockSize) {
            ranges.back().last = a;
            ++ranges.back().bytes;
        } else {
            ranges.push_back({a, a, 1});
        }
    }
    return ranges;
}

}  // namespace

CDownloadPlan CDownloadPlan::Make(const CHexImage& image, std::int32_t destination,
                                  std::uint8_t blockSize) {
    CDownloadPlan plan;
    plan.m_destination = destination;
    plan.m_blockSize = blockSize;
    CBootBlock block;
    const auto headerLength = static_cast<std::uint8_t>(blockSize + 1);
    const auto dataLength = static_cast<std::size_t>(blockSize) + kDataBlockOverhead;
    auto add = [&](BlockKind kind, int address, bool routine, std::size_t length) {
        plan.m_blocks.push_back(
            {kind, address, routine, {block.m_buffer, block.m_buffer + length}});
    };

    std::vector<std::uint8_t> sent(CHexImage::kImageSize, 0);  // 1 where a run carries the byte
    for (int a = 0; a < kScanEnd;) {
        if (image.m_memory[a] == image.m_fillByte) {
            ++a;
            continue;
        }
        // A run reaching past 1FFF carries image bytes up to 203E; the image is 64 KiB, so it
        // never reads outside.
        block.BuildHeader(a, headerLength);
        add(BlockKind::kHeader, a, false, kHeaderLength);
        block.BuildData(blockSize, &image.m_memory[a]);
        add(BlockKind::kData, a, false, dataLength);
        plan.m_runs.push_back(a);
        for (int i = a; i < a + blockSize; ++i) {
            sent[static_cast<std::size_t>(i)] = 1;
        }
        a += blockSize == 0 ? 1 : blockSize;
    }
    if (destination == kEepromDestination) {
        for (int n = 0; n < kEepromRoutineSize; n += blockSize) {
            block.BuildHeader(kEepromRoutineAddress + n, headerLength);
            add(BlockKind::kHeader, kEepromRoutineAddress + n, true, kHeaderLength);
            block.BuildData(blockSize, &block.m_routine[n]);
            add(BlockKind::kData, kEepromRoutineAddress + n, true, dataLength);
            plan.m_routineBlocks.push_back(kEepromRoutineAddress + n);
            if (blockSize == 0) {
                break;
            }
        }
    }
    block.BuildFinal(static_cast<std::uint8_t>(destination & 0xFF));
    add(BlockKind::kFinal, 0, false, kHeaderLength);

    plan.m_unsent = RangesWhere(image, [&](int a) { return !sent[static_cast<std::size_t>(a)]; });
    if (destination == kEepromDestination) {
        plan.m_beyondEeprom = RangesWhere(
            image, [&](int a) { return a >= kEepromCopyEnd && sent[static_cast<std::size_t>(a)]; });
    }
    return plan;
}

std::uint64_t CDownloadPlan::BytesSent() const {
    std::uint64_t bytes = 1;  // the sync byte
    for (const Block& block : m_blocks) {
        bytes += block.bytes.size();
    }
    return bytes;
}

double CDownloadPlan::WireSeconds(std::int32_t baudRate) const {
    if (baudRate <= 0) {
        return -1;
    }
    return static_cast<double>(WireBytes()) * kBitsPerByte / baudRate + kStrayByteReadSeconds;
}

std::string CDownloadPlan::DestinationName(std::int32_t destination) {
    if (destination == kSramDestination) {
        return "SRAM";
    }
    if (destination == kEepromDestination) {
        return "EEPROM";
    }
    char text[64];
    std::snprintf(text, sizeof text, "code %d (mode byte %02X)", destination,
                  static_cast<unsigned>(destination & 0xFF));
    return text;
}

std::string CDownloadPlan::HexBytes(const std::uint8_t* data, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::string CDownloadPlan::DescribeBlock(const std::uint8_t* data, std::size_t count) {
    if (count == 1) {
        return "sync byte";
    }
    if (IsFinalHeader(data, count)) {
        return "final header";
    }
    if (count == kHeaderLength) {
        char text[32];
        std::snprintf(text, sizeof text, "header %02X%02X", data[kHeaderAddressHighOffset],
                      data[kHeaderAddressLowOffset]);
        return text;
    }
    return "data";
}
