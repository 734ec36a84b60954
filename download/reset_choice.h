#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "download/byte_link.h"

// How a download resets the board before it wakes the bootstrap loader: a pulse on a modem line
// of the adapter, a command of the user's own (a relay, a power switch, a debugger), both, or
// neither. The pulse comes first, then the command, then the stray-byte read and the sync byte.
struct ResetChoice {
    enum class Line : std::uint8_t { kNone, kDtr, kRts };
    // The line's level during the pulse; it takes the other level before and after.
    enum class Polarity : std::uint8_t { kAssert, kClear };
    // What the modem lines do once a download has gone through. kHangUp: the line's own
    // settings decide (a line set to hang up on close has its driver drop DTR and RTS, which
    // holds a board whose reset follows them in reset). kLeave: the port is closed without the
    // hang-up, DTR and RTS staying where the download left them, so the program just loaded
    // keeps running. kReset: the reset pulse once more, so the board restarts, and then the close
    // of kLeave, which does not put it back in reset.
    enum class After : std::uint8_t { kHangUp, kLeave, kReset };

    static constexpr std::uint32_t kDefaultWidthMs = 100;
    static constexpr std::uint32_t kMaxWidthMs = 10000;
    static constexpr std::uint32_t kDefaultTimeoutMs = 5000;
    static constexpr std::uint32_t kMaxTimeoutMs = 600000;

    Line line = Line::kNone;
    std::uint32_t widthMs = kDefaultWidthMs;
    Polarity polarity = Polarity::kAssert;
    std::string command;  // empty: none
    std::uint32_t timeoutMs = kDefaultTimeoutMs;
    After after = After::kHangUp;

    bool Pulses() const { return line != Line::kNone; }
    bool RunsCommand() const { return !command.empty(); }
    ModemLine Modem() const { return line == Line::kRts ? ModemLine::kRts : ModemLine::kDtr; }

    // "none", "dtr", "rts" (any case on input).
    static const char* LineName(Line line);
    static std::optional<Line> ParseLine(const std::string& text);
    // "assert", "clear" (any case on input).
    static const char* PolarityName(Polarity polarity);
    static std::optional<Polarity> ParsePolarity(const std::string& text);
    // "hangup", "leave", "reset" (any case on input).
    static const char* AfterName(After after);
    static std::optional<After> ParseAfter(const std::string& text);
    // A whole number of milliseconds from 1 to limit.
    static std::optional<std::uint32_t> ParseMilliseconds(const std::string& text,
                                                          std::uint32_t limit);

    // A time in seconds, fractions allowed, above 0 and at most the command's limit, as whole
    // milliseconds; and the other way round ("5", "0.5").
    static std::optional<std::uint32_t> ParseTimeout(const std::string& text);
    static std::string TimeoutText(std::uint32_t ms);

    // The reset before the sync byte: "none", "dtr pulse 100 ms (assert)", "command 'x'",
    // "rts pulse 50 ms (clear), then command 'x'".
    std::string DescribeBefore() const;
    // What the lines do once the download has gone through: "after: leave".
    static std::string DescribeAfter(After after);
    // One line for the records: DescribeBefore, and DescribeAfter after it when the choice is
    // not the line's own hang-up ("dtr pulse 100 ms (assert), after: reset").
    std::string Describe() const;
};
