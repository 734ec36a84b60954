#include "settings/reset_settings.h"

#include <optional>

#include "settings/profile.h"
#include "settings/profile_writes.h"

namespace {

// A default no profile value can equal, to tell a key that is there from one that is not.
constexpr const char* kAbsent = "\x01-absent";

std::optional<std::string> Value(const CProfile& profile, const char* key) {
    std::string text = profile.GetProfileString(CResetSettings::kSection, key, kAbsent);
    if (text == kAbsent) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

CResetSettings CResetSettings::Read(const CProfile& profile) {
    CResetSettings settings;
    ResetChoice& reset = settings.reset;
    // Each key through the parser the option uses; a value it refuses is named, not dropped
    // without a word.
    const auto take = [&](const char* key, auto parse, auto& into) {
        const std::optional<std::string> text = Value(profile, key);
        if (!text || text->empty()) {
            return;
        }
        if (const auto parsed = parse(*text)) {
            into = *parsed;
        } else if (settings.problem.empty()) {
            settings.problem = std::string(kSection) + "/" + key + " '" + *text + "'";
            settings.problemKey = key;
        }
    };
    take(kLineKey, ResetChoice::ParseLine, reset.line);
    take(
        kWidthKey,
        [](const std::string& text) {
            return ResetChoice::ParseMilliseconds(text, ResetChoice::kMaxWidthMs);
        },
        reset.widthMs);
    take(kPolarityKey, ResetChoice::ParsePolarity, reset.polarity);
    if (const std::optional<std::string> command = Value(profile, kCommandKey)) {
        reset.command = *command;
    }
    take(kTimeoutKey, ResetChoice::ParseTimeout, reset.timeoutMs);
    return settings;
}

int CResetSettings::Write(CProfile& profile, const ResetChoice& reset) {
    CProfileWrites writes(profile, kSection);
    writes.String(kLineKey, ResetChoice::LineName(reset.line));
    writes.String(kWidthKey, std::to_string(reset.widthMs));
    writes.String(kPolarityKey, ResetChoice::PolarityName(reset.polarity));
    writes.String(kCommandKey, reset.command);
    writes.String(kTimeoutKey, ResetChoice::TimeoutText(reset.timeoutMs));
    return writes.FirstError();
}

bool CResetSettings::InProfile(const CProfile& profile) {
    for (const char* key : {kLineKey, kWidthKey, kPolarityKey, kCommandKey, kTimeoutKey}) {
        if (Value(profile, key)) {
            return true;
        }
    }
    return false;
}
