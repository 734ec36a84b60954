// z417-sim: a simulated Z417 board on a pseudo-terminal, for trying the loaders without hardware.

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/standard_streams.h"
#include "sim/simulator.h"
#include "sim/ucsim_runner.h"

namespace {

constexpr const char* kProgramName = "z417-sim";
constexpr int kUsageError = 2;

// A count that starts at 1, told without CLI11's range up to the largest double.
const CLI::Validator kFromOne(
    [](std::string& text) -> std::string {
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value == 0) {
            return "counts from 1, not 0";
        }
        return "";
    },
    "");

// A byte value given as decimal or as 0x-prefixed hexadecimal.
std::uint8_t ParseByte(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (error != std::errc() || end != last || first == last || value > 0xFF) {
        throw CLI::ValidationError("BYTE", "'" + text + "' is not a byte (0..255 or 0x00..0xFF)");
    }
    return static_cast<std::uint8_t>(value);
}

unsigned ParseCount(const std::string& text, const std::string& option, const std::string& whole,
                    const std::string& form) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw CLI::ValidationError(option, "'" + whole + "' is not " + form);
    }
    return value;
}

// "N:K" as two counts, the first a block number (from 1).
std::pair<unsigned, unsigned> ParseBlockPair(const std::string& rule, const std::string& option,
                                             const std::string& form) {
    const auto colon = rule.find(':');
    if (colon == std::string::npos) {
        throw CLI::ValidationError(option, "'" + rule + "' is not " + form);
    }
    const unsigned block = ParseCount(rule.substr(0, colon), option, rule, form);
    if (block == 0) {
        throw CLI::ValidationError(option, "blocks are counted from 1");
    }
    return {block, ParseCount(rule.substr(colon + 1), option, rule, form)};
}

std::chrono::nanoseconds Milliseconds(unsigned ms) {
    return std::chrono::milliseconds(ms);
}

}  // namespace

int main(int argc, char** argv) {
    // The device name goes to standard output; with it closed, the pseudo-terminal would take
    // its number and the name would be written onto the line.
    if (!CStandardStreams::EnsureOpen()) {
        return 1;
    }
    CLI::App app{
        "Simulated Z417 board: answers the bootstrap loader's dialogue on a pseudo-terminal.\n"
        "The first line on standard output is the device to give the loader; after each\n"
        "completed download one summary line follows. With --run the board runs each program\n"
        "it receives, on the 8051 simulator s51."};
    app.set_version_flag("-V,--version", std::string(kProgramName) + " " + Z417_VERSION);

    CSimulator::Options options;
    std::uint32_t baudRate = 0;
    std::string wrongAck;
    std::vector<std::string> ignoreRules;
    std::vector<std::string> strayBytes;
    unsigned stopAfter = 0;
    unsigned hangUpAfter = 0;
    std::uint64_t hangUpAfterBytes = 0;

    auto* baud = app.add_option("--baud", baudRate,
                                "Pace the line: each byte takes 10/RATE s, replies come as late as "
                                "on a real line (default: answer at once)")
                     ->type_name("RATE")
                     ->check(CLI::Range(1u, 10'000'000u));
    app.add_flag("--silent", options.target.silent, "Never answer");
    auto* wrong = app.add_option("--wrong-ack", wrongAck, "Answer the sync byte with BYTE")
                      ->type_name("BYTE");
    app.add_option("--ignore-block", ignoreRules,
                   "Leave block N (1 = first block after the sync) unanswered its first K "
                   "times; repeatable")
        ->type_name("N:K");
    auto* stop = app.add_option("--stop-after", stopAfter, "Stop answering after N accepted blocks")
                     ->type_name("N");
    auto* hangUp =
        app.add_option("--hangup-after", hangUpAfter, "Close the line after N accepted blocks")
            ->type_name("N")
            ->check(kFromOne);
    auto* hangUpBytes = app.add_option("--hangup-after-bytes", hangUpAfterBytes,
                                       "Close the line as soon as N bytes have arrived in all")
                            ->type_name("N")
                            ->check(kFromOne);
    std::vector<std::string> lateRules;
    app.add_option("--late-reply", lateRules,
                   "Answer the first copy of block K (numbered as the host sends them: headers, "
                   "data blocks and the final header, 1 = first after the sync; a resend is a "
                   "later copy) MS ms late; repeatable")
        ->type_name("K:MS");
    unsigned lateFirstCopies = 0;
    app.add_option("--late-first-copies", lateFirstCopies,
                   "Answer the first copy of every block MS ms late")
        ->type_name("MS")
        ->check(CLI::Range(0u, 600'000u));
    unsigned lateReplies = 0;
    app.add_option("--late-replies", lateReplies, "Answer every block, each copy, MS ms late")
        ->type_name("MS")
        ->check(CLI::Range(0u, 600'000u));
    unsigned lateSync = 0;
    app.add_option("--late-sync", lateSync, "Answer the sync byte MS ms late")
        ->type_name("MS")
        ->check(CLI::Range(0u, 600'000u));
    std::vector<unsigned> refusedBlocks;
    app.add_option("--refuse-block", refusedBlocks,
                   "Never take block K (numbered as for --late-reply): every copy unanswered, as "
                   "a board that cannot take it; a data block after a refused header is not "
                   "taken either; repeatable")
        ->type_name("K")
        ->check(kFromOne);
    app.add_flag("--refuse-final", options.target.refuseFinal,
                 "Never take the final header: every copy unanswered");
    app.add_option("--stray", strayBytes,
                   "Queue BYTE for the host before the sync byte; repeatable, in order")
        ->type_name("BYTE");
    app.add_option("--capture", options.capturePath, "Write every byte from the host to FILE")
        ->type_name("FILE");
    app.add_option("--ram", options.ramPath, "Write the 64 KiB RAM to FILE after each download")
        ->type_name("FILE");
    app.add_option("--eeprom", options.eepromPath,
                   "Write the 8 KiB EEPROM to FILE after each download with mode 1")
        ->type_name("FILE");
    bool run = false;
    auto* runFlag = app.add_flag(
        "--run", run,
        "After a download to SRAM or EEPROM, run the program on s51 (package sdcc-ucsim): its "
        "serial port is the line, P1's changes go to standard output, a sync byte resets");
    app.add_flag("--echo-output", options.echoOutput,
                 "With --run: show the program's serial output on standard output as well, as "
                 "'program: ' lines")
        ->needs(runFlag);
    bool noOpenReset = false;
    app.add_flag("--no-open-reset", noOpenReset,
                 "Do not reset the board when the host opens the line (by default it is reset "
                 "then, as a board whose reset follows the adapter's DTR line is); the sync byte "
                 "and SIGUSR1 still reset it");
    std::string syncExtra;
    auto* extra = app.add_option("--sync-extra", syncExtra,
                                 "Send BYTE after each answer to the sync byte, one reply more "
                                 "than the host expects")
                      ->type_name("BYTE");
    app.add_flag("--line-echoes", options.echoingLine,
                 "Leave the line's settings as a new terminal has them, echo on, as a freshly "
                 "plugged adapter's are (default: raw)");
    app.add_option("--xtal", options.xtalHz, "Crystal of the simulated processor, in Hz")
        ->type_name("HZ")
        ->capture_default_str()
        ->check(CLI::Range(1000u, 100'000'000u));
    app.add_flag("--once", options.once, "End after the first completed download")
        ->excludes(runFlag);
    app.add_option("--idle-timeout", options.idleTimeoutSeconds,
                   "End when nothing arrives for SECONDS; 0: never")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("-v,--verbose", options.verbose, "Trace the dialogue on standard error");

    try {
        app.parse(argc, argv);
        if (*baud) {
            options.baudRate = baudRate;
        }
        if (*wrong) {
            options.target.syncReply = ParseByte(wrongAck);
        }
        if (*extra) {
            options.syncExtra = ParseByte(syncExtra);
        }
        for (const std::string& rule : ignoreRules) {
            const auto [block, times] = ParseBlockPair(rule, "--ignore-block", "N:K");
            options.target.ignoredBlocks[block] = times;
        }
        for (const std::string& rule : lateRules) {
            const auto [block, ms] = ParseBlockPair(rule, "--late-reply", "K:MS");
            if (ms > 600'000) {
                throw CLI::ValidationError("--late-reply", "at most 600000 ms late");
            }
            options.target.lateFirstCopy[block] = Milliseconds(ms);
        }
        options.target.lateFirstCopies = Milliseconds(lateFirstCopies);
        options.target.lateReplies = Milliseconds(lateReplies);
        options.target.lateSync = Milliseconds(lateSync);
        options.target.refusedBlocks.insert(refusedBlocks.begin(), refusedBlocks.end());
        if (*stop) {
            options.target.stopAfter = stopAfter;
        }
        if (*hangUp) {
            options.target.hangUpAfter = hangUpAfter;
        }
        if (*hangUpBytes) {
            options.target.hangUpAfterBytes = hangUpAfterBytes;
        }
        options.openReset = !noOpenReset;
        for (const std::string& stray : strayBytes) {
            options.strayBytes.push_back(ParseByte(stray));
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << kProgramName << ": " << error.what() << "\nTry '" << kProgramName
                  << " --help' for more information." << std::endl;
        return kUsageError;
    }

    if (run) {
        const auto s51 = CUcsimRunner::FindOnPath(CUcsimRunner::kExecutable);
        if (!s51) {
            std::cerr << "z417-sim: --run needs the 8051 simulator " << CUcsimRunner::kExecutable
                      << ", which is not on PATH; install the Debian package "
                      << CUcsimRunner::kPackage << " (scripts/install-deps.sh does)" << std::endl;
            return 1;
        }
        options.s51Path = *s51;
    }

    CSimulator simulator(std::move(options));
    return simulator.Run();
}
