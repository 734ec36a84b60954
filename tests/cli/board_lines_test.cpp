// The words of a run on several boards: counts in their plural forms, a failure's lines each
// after its port alone.

#include "cli/board_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/console_text.h"

namespace {

// What write put on a stream.
template <typename Write>
std::string Written(Write write) {
    std::FILE* file = std::tmpfile();
    write(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

BoardResult Result(const std::string& port, bool success) {
    BoardResult result;
    result.port = port;
    result.outcome.end = success ? TransferEnd::kSuccess : TransferEnd::kNoAnswer;
    return result;
}

TEST(BoardLinesTest, CountsTakeTheirPluralFormsFromTheirNumber) {
    const struct {
        std::vector<BoardResult> results;
        const char* summary;
    } runs[] = {
        {{Result("a", true)}, "z417-load: 1 of 1 board loaded\n"},
        {{Result("a", false)}, "z417-load: 0 of 1 board loaded, 1 failed: a\n"},
        {{Result("a", true), Result("b", false)}, "z417-load: 1 of 2 boards loaded, 1 failed: b\n"},
    };
    for (const auto& run : runs) {
        EXPECT_EQ(Written([&](std::FILE* err) {
                      CBoardLines::RunSummary(err, run.results, std::string(), false);
                  }),
                  run.summary);
    }
    const struct {
        int loaded;
        int failed;
        const char* summary;
    } stations[] = {
        {0, 0, "z417-load: station stopped: 0 boards loaded, 0 failed\n"},
        {1, 0, "z417-load: station stopped: 1 board loaded, 0 failed, 2.00 s per board loaded\n"},
        {2, 1, "z417-load: station stopped: 2 boards loaded, 1 failed, 1.00 s per board loaded\n"},
    };
    for (const auto& station : stations) {
        CStation::Tally tally;
        tally.loaded = station.loaded;
        tally.failed = station.failed;
        tally.loadedSeconds = 2.0;
        EXPECT_EQ(Written([&](std::FILE* err) { CBoardLines::StationSummary(err, tally); }),
                  station.summary);
    }
}

// A board's reason line speaks after its port, not after the program's name as well; a single
// download's reason line speaks for the program.
TEST(BoardLinesTest, AReasonLineHasOnePrefix) {
    OutcomeMessages messages;
    messages.box =
        MessageSpec{"No reply.", "Timeout", MessageIcon::kWarning, MessageOwner::kMainWindow};
    messages.reason = "no reply to the sync byte";
    EXPECT_EQ(CConsoleText::FailureLines("/dev/pts/7: ", messages),
              (std::vector<std::string>{"/dev/pts/7: Timeout: No reply.",
                                        "/dev/pts/7: no reply to the sync byte"}));
    EXPECT_EQ(
        CConsoleText::FailureLines("", messages),
        (std::vector<std::string>{"Timeout: No reply.", "z417-load: no reply to the sync byte"}));
}

}  // namespace
