// z417-sim: a simulated Z417 board on a pseudo-terminal, for trying the loaders without hardware.

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/single_value_options.h"
#include "base/standard_streams.h"
#include "sim/simulator.h"
#include "sim/ucsim_runner.h"

namespace {

constexpr const char* kProgramName = "z417-sim";
constexpr int kUsageError = 2;
constexpr unsigned kMaxLateMs = 600'000;

// A whole number of the given type, nothing before or after it.
template <typename Number>
std::optional<Number> ParseNumber(const std::string& text, int base = 10) {
    Number value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, base);
    if (text.empty() || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

// A byte value given as decimal or as 0x-prefixed hexadecimal.
std::optional<std::uint8_t> ParseByte(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const auto value = ParseNumber<unsigned>(hex ? text.substr(2) : text, hex ? 16 : 10);
    if (!value || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

// Reads each value of an option as it is parsed: read stores it and returns what is wrong with it
// (empty when nothing), which CLI11 reports as a usage error.
CLI::Validator Reader(std::function<std::string(const std::string&)> read) {
    return CLI::Validator([read = std::move(read)](std::string& text) { return read(text); }, "");
}

// An option given any number of times, each value read as it comes, as a vector option takes them.
CLI::Option* Repeatable(CLI::Option* option) {
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1, CLI::detail::expected_max_vector_size);
}

// A byte for store.
CLI::Validator ByteReader(std::function<void(std::uint8_t)> store) {
    return Reader([store = std::move(store)](const std::string& text) -> std::string {
        const auto byte = ParseByte(text);
        if (!byte) {
            return "'" + text + "' is not a byte (0..255 or 0x00..0xFF)";
        }
        store(*byte);
        return "";
    });
}

// "N:K", a block number from 1 and a count, for store.
CLI::Validator BlockPairReader(const std::string& form,
                               std::function<std::string(unsigned, unsigned)> store) {
    return Reader([form, store = std::move(store)](const std::string& rule) -> std::string {
        // No colon is said at once: GCC 12 at -Os takes an empty optional chosen by a ternary
        // for one read uninitialised.
        const auto colon = rule.find(':');
        if (colon == std::string::npos) {
            return "'" + rule + "' is not " + form;
        }
        const auto block = ParseNumber<unsigned>(rule.substr(0, colon));
        const auto count = ParseNumber<unsigned>(rule.substr(colon + 1));
        if (!block || !count) {
            return "'" + rule + "' is not " + form;
        }
        if (*block == 0) {
            return "blocks are counted from 1";
        }
        return store(*block, *count);
    });
}

// A count that starts at 1, told without CLI11's range up to the largest double.
const CLI::Validator kFromOne(
    [](std::string& text) -> std::string {
        return ParseNumber<unsigned long long>(text) == 0ULL ? "counts from 1, not 0" : "";
    },
    "");

std::chrono::nanoseconds Milliseconds(unsigned ms) {
    return std::chrono::milliseconds(ms);
}

// The faults of the bootstrap loader's answers, to try the host's error handling.
void AddAnswerFaults(CLI::App& app, CBootTarget::Options& target) {
    app.add_flag("--silent", target.silent, "Never answer");
    app.add_option("--wrong-ack", "Answer the sync byte with BYTE (decimal, or hex after 0x)")
        ->type_name("BYTE")
        ->check(ByteReader([&target](std::uint8_t byte) { target.syncReply = byte; }));
    Repeatable(app.add_option("--ignore-block",
                              "Leave block N (1 = first block after the sync) unanswered its "
                              "first K times; repeatable"))
        ->type_name("N:K")
        ->check(BlockPairReader("N:K", [&target](unsigned block, unsigned times) {
            target.ignoredBlocks[block] = times;
            return std::string();
        }));
    app.add_option_function<unsigned>(
           "--stop-after", [&target](unsigned n) { target.stopAfter = n; },
           "Stop answering after N accepted blocks")
        ->type_name("N");
    app.add_option_function<unsigned>(
           "--hangup-after", [&target](unsigned n) { target.hangUpAfter = n; },
           "Close the line after N accepted blocks")
        ->type_name("N")
        ->check(kFromOne);
    // Read here rather than by CLI11, which takes -1 and counts beyond 64 bits as the largest
    // count instead of refusing them.
    app.add_option("--hangup-after-bytes", "Close the line as soon as N bytes have arrived in all")
        ->type_name("N")
        ->check(Reader([&target](const std::string& text) -> std::string {
            const auto count = ParseNumber<std::uint64_t>(text);
            if (!count) {
                return "'" + text + "' is not a count of bytes";
            }
            if (*count == 0) {
                return "counts from 1, not 0";
            }
            target.hangUpAfterBytes = *count;
            return "";
        }));
}

// Answers that come late or never.
void AddLateAndRefused(CLI::App& app, CBootTarget::Options& target) {
    Repeatable(app.add_option("--late-reply",
                              "Answer the first copy of block K (numbered as the host sends "
                              "them: headers, data blocks and the final header, 1 = first after "
                              "the sync; a resend is a later copy) MS ms late; repeatable"))
        ->type_name("K:MS")
        ->check(BlockPairReader("K:MS", [&target](unsigned block, unsigned ms) {
            if (ms > kMaxLateMs) {
                return std::string("at most 600000 ms late");
            }
            target.lateFirstCopy[block] = Milliseconds(ms);
            return std::string();
        }));
    const auto late = [&app](const char* name, std::chrono::nanoseconds& delay, const char* help) {
        app.add_option_function<unsigned>(
               name, [&delay](unsigned ms) { delay = Milliseconds(ms); }, help)
            ->type_name("MS")
            ->check(CLI::Range(0u, kMaxLateMs));
    };
    late("--late-first-copies", target.lateFirstCopies,
         "Answer the first copy of every block MS ms late");
    late("--late-replies", target.lateReplies, "Answer every block, each copy, MS ms late");
    late("--late-sync", target.lateSync, "Answer the sync byte MS ms late");
    app.add_option_function<std::vector<unsigned>>(
           "--refuse-block",
           [&target](const std::vector<unsigned>& blocks) {
               target.refusedBlocks.insert(blocks.begin(), blocks.end());
           },
           "Never take block K (numbered as for --late-reply): every copy unanswered, as a board "
           "that cannot take it; a data block after a refused header is not taken either; "
           "repeatable")
        ->type_name("K")
        ->check(kFromOne);
    app.add_flag("--refuse-final", target.refuseFinal,
                 "Never take the final header: every copy unanswered");
}

// Bytes the board sends that the host did not ask for.
void AddExtraBytes(CLI::App& app, CSimulator::Options& options) {
    Repeatable(app.add_option("--stray",
                              "Queue BYTE (decimal, or hex after 0x) for the host before the sync "
                              "byte; repeatable, in order"))
        ->type_name("BYTE")
        ->check(ByteReader([&options](std::uint8_t byte) { options.strayBytes.push_back(byte); }));
    app.add_option("--sync-extra",
                   "Send BYTE (decimal, or hex after 0x) after each answer to the sync byte, one "
                   "reply more than the host expects")
        ->type_name("BYTE")
        ->check(ByteReader([&options](std::uint8_t byte) { options.syncExtra = byte; }));
}

// The files the board writes and the program it runs; returns the --run flag.
CLI::Option* AddOutputs(CLI::App& app, CSimulator::Options& options, bool& run) {
    app.add_option("--capture", options.capturePath, "Write every byte from the host to FILE")
        ->type_name("FILE");
    app.add_option("--ram", options.ramPath, "Write the 64 KiB RAM to FILE after each download")
        ->type_name("FILE");
    app.add_option("--eeprom", options.eepromPath,
                   "Write the 8 KiB EEPROM to FILE after each download with mode 1")
        ->type_name("FILE");
    auto* runFlag = app.add_flag(
        "--run", run,
        "After a download to SRAM or EEPROM, run the program on s51 (package sdcc-ucsim): its "
        "serial port is the line, P1's changes go to standard output, a sync byte resets");
    app.add_flag("--echo-output", options.echoOutput,
                 "With --run: show the program's serial output on standard output as well, as "
                 "'program: ' lines")
        ->needs(runFlag);
    app.add_option("--xtal", options.xtalHz, "Crystal of the simulated processor, in Hz")
        ->type_name("HZ")
        ->capture_default_str()
        ->check(CLI::Range(1000u, 100'000'000u));
    return runFlag;
}

// The line, its resets and how long the board lives.
void AddLineOptions(CLI::App& app, CSimulator::Options& options, CLI::Option* runFlag) {
    app.add_option_function<std::uint32_t>(
           "--baud", [&options](std::uint32_t rate) { options.baudRate = rate; },
           "Pace the line: each byte takes 10/RATE s, replies come as late as on a real line "
           "(default: answer at once)")
        ->type_name("RATE")
        ->check(CLI::Range(1u, 10'000'000u));
    app.add_flag_callback(
        "--no-open-reset", [&options] { options.openReset = false; },
        "Do not reset the board when the host opens the line (by default it is reset then, as a "
        "board whose reset follows the adapter's DTR line is); the sync byte and SIGUSR1 still "
        "reset it");
    app.add_flag("--line-echoes", options.echoingLine,
                 "Leave the line's settings as a new terminal has them, echo on, as a freshly "
                 "plugged adapter's are (default: raw)");
    app.add_flag("--once", options.once,
                 "End after the first completed download, once the host has closed the line or "
                 "nothing more has come or gone for 1 s")
        ->excludes(runFlag);
    app.add_option("--idle-timeout", options.idleTimeoutSeconds,
                   "End when nothing arrives for SECONDS; 0: never. It does not apply while a "
                   "--run program runs: a board running a program is busy, not idle")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1e6));
    app.add_flag("-v,--verbose", options.verbose, "Trace the dialogue on standard error");
}

// Another line than the board's own pseudo-terminal, and a reset from outside.
void AddLineAndReset(CLI::App& app, CSimulator::Options& options) {
    app.add_option("--tty", options.ttyPath,
                   "Be the board on this existing tty (such as the host end of an emulator's "
                   "serial device) instead of a pseudo-terminal of its own: set raw (unless "
                   "--line-echoes), put back as found at the end; the first line names it")
        ->type_name("PATH");
    auto* fifo = app.add_option("--reset-fifo", options.resetFifoPath,
                                "Take the adapter's modem lines from the FIFO at PATH (made when "
                                "missing), lines 'dtr 1', 'dtr 0', 'rts 1', 'rts 0': the board is "
                                "held in reset while --reset-line is at --reset-level and its "
                                "bootstrap loader starts when it leaves it; the host opening the "
                                "line then resets nothing")
                     ->type_name("PATH");
    auto& wiring = options.resetWiring;
    app.add_option("--reset-line", "The modem line wired to the board's reset (default dtr)")
        ->type_name("dtr|rts")
        ->check(Reader([&wiring](const std::string& text) -> std::string {
            if (text != "dtr" && text != "rts") {
                return "'" + text + "' is not dtr or rts";
            }
            wiring.line = text == "dtr" ? CResetFollower::ELine::kDtr : CResetFollower::ELine::kRts;
            return "";
        }))
        ->needs(fifo);
    app.add_option("--reset-level", "The line's level that holds the board in reset (default high)")
        ->type_name("high|low")
        ->check(Reader([&wiring](const std::string& text) -> std::string {
            if (text != "high" && text != "low") {
                return "'" + text + "' is not high or low";
            }
            wiring.resetHigh = text == "high";
            return "";
        }))
        ->needs(fifo);
}

// Parses the command line into options; the exit status when the program is to end now.
std::optional<int> ParseCommandLine(int argc, char** argv, CSimulator::Options& options,
                                    bool& run) {
    CLI::App app{
        "Simulated Z417 board: answers the bootstrap loader's dialogue on a pseudo-terminal.\n"
        "The first line on standard output is the device to give the loader; after each\n"
        "completed download one summary line follows. With --run the board runs each program\n"
        "it receives, on the 8051 simulator s51."};
    app.footer(
        "A BYTE is a plain number in decimal (--stray 55 queues 0x37) or, after 0x, in hex\n"
        "(--stray 0x55), as the loader's traces show bytes.");
    app.set_version_flag("-V,--version", std::string(kProgramName) + " " + Z417_VERSION);
    AddAnswerFaults(app, options.target);
    AddLateAndRefused(app, options.target);
    AddExtraBytes(app, options);
    CLI::Option* runFlag = AddOutputs(app, options, run);
    AddLineOptions(app, options, runFlag);
    AddLineAndReset(app, options);
    CSingleValueOptions::LetRepeat(app);
    try {
        app.parse(argc, argv);
        if (const std::string twice = CSingleValueOptions::GivenTwice(app); !twice.empty()) {
            throw CLI::ArgumentMismatch(twice);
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
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // The device name goes to standard output; with it closed, the pseudo-terminal would take
    // its number and the name would be written onto the line.
    if (!CStandardStreams::EnsureOpen()) {
        return 1;
    }
    CSimulator::Options options;
    bool run = false;
    if (const auto status = ParseCommandLine(argc, argv, options, run)) {
        return *status;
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
