#include "download/reset_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

const char* ResetChoice::LineName(Line line) {
    switch (line) {
        case Line::kDtr:
            return "dtr";
        case Line::kRts:
            return "rts";
        case Line::kNone:
            break;
    }
    return "none";
}

std::optional<ResetChoice::Line> ResetChoice::ParseLine(const std::string& text) {
    for (const Line line : {Line::kNone, Line::kDtr, Line::kRts}) {
        if (Lower(text) == LineName(line)) {
            return line;
        }
    }
    return std::nullopt;
}

const char* ResetChoice::PolarityName(Polarity polarity) {
    return polarity == Polarity::kClear ? "clear" : "assert";
}

std::optional<ResetChoice::Polarity> ResetChoice::ParsePolarity(const std::string& text) {
    for (const Polarity polarity : {Polarity::kAssert, Polarity::kClear}) {
        if (Lower(text) == PolarityName(polarity)) {
            return polarity;
        }
    }
    return std::nullopt;
}

const char* ResetChoice::AfterName(After after) {
    switch (after) {
        case After::kLeave:
            return "leave";
        case After::kReset:
            return "reset";
        case After::kHangUp:
            break;
    }
    return "hangup";
}

std::optional<ResetChoice::After> ResetChoice::ParseAfter(const std::string& text) {
    for (const After after : {After::kHangUp, After::kLeave, After::kReset}) {
        if (Lower(text) == AfterName(after)) {
            return after;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ResetChoice::ParseMilliseconds(const std::string& text,
                                                            std::uint32_t limit) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (first == last || error != std::errc() || end != last || value == 0 || value > limit) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ResetChoice::ParseTimeout(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(first, last, seconds, std::chars_format::fixed);
    if (first == last || error != std::errc() || end != last || !(seconds > 0.0) ||
        seconds * 1000.0 > kMaxTimeoutMs) {
        return std::nullopt;
    }
    // A time too short to count in milliseconds still gives the command one.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(seconds * 1000.0 + 0.5));
}

std::string ResetChoice::TimeoutText(std::uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(ms % 1000));
        text += fraction;
        while (text.back() == '0') {
            text.pop_back();
        }
    }
    return text;
}

std::string ResetChoice::DescribeAfter(After after) {
    return std::string("after: ") + AfterName(after);
}

std::string ResetChoice::Describe() const {
    const std::string before = DescribeBefore();
    return after == After::kHangUp ? before : before + ", " + DescribeAfter(after);
}

std::string ResetChoice::DescribeBefore() const {
    std::string text;
    if (Pulses()) {
        text = std::string(LineName(line)) + " pulse " + std::to_string(widthMs) + " ms (" +
               PolarityName(polarity) + ")";
    }
    if (RunsCommand()) {
        text += (text.empty() ? "" : ", then ") + std::string("command '") + command + "'";
    }
    return text.empty() ? "none" : text;
}
