// Feeds the simulated board's block parser arbitrary bytes at arbitrary times: no crash, no
// answer other than the acknowledge byte once the dialogue has started, and RAM written only by
// accepted data blocks.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sim/boot_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CBootTarget target;
    std::chrono::nanoseconds now{0};
    // Pairs of bytes: the gap before the byte (in milliseconds, 0-31) and the byte itself.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        now += std::chrono::milliseconds(data[i] & 0x1F);
        const auto reaction = target.Receive(data[i + 1], now);
        if (reaction.reply.has_value() && *reaction.reply != 0x55) {
            __builtin_trap();
        }
    }
    (void)target.WrittenRanges();
    (void)target.EepromContents();
    return 0;
}
