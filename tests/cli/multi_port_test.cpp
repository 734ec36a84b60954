// Several boards in one run of z417-load, and the record of every board.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "cli_process.h"
#include "simulated_board.h"
#include "support/csv_records.h"
#include "support/dialogue_match.h"
#include "support/flat_json.h"

namespace {

// sha256sum of tests/cli/data/one_byte.hex.
constexpr const char* kOneByteSha256 =
    "b9cee5aeabc55c581c004d7119634e559f3e48ff64921f18ab39134f84f40c38";
constexpr const char* kReaderLine = "   Loaded 1 bytes between: 0000 to 0000\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

DialogueMatch::Bytes Bytes(const std::string& text) {
    return DialogueMatch::Bytes(text.begin(), text.end());
}

// The number after marker in text, or -1.
long NumberAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? -1
                                   : std::strtol(text.c_str() + at + marker.size(), nullptr, 10);
}

// The wire of one_byte.hex to SRAM: sync byte, header 0000, the data block, the final header.
std::string OneByteWire() {
    std::string wire = {'\x80', 0, 0, 0, 0, '\x43', 0, 0, '\x43', '\x02', '\x40', '\x12'};
    wire.append(63, '\xFF');
    wire += std::string{'\xAF', 0, '\x02', 0, 0, 0, 0, 0, '\x02'};
    return wire;
}

TEST(MultiPortTest, EveryBoardGetsTheWholeFileAtOnceAndTheReaderSpeaksOnce) {
    TempDir config;
    std::vector<std::unique_ptr<SimulatedBoard>> boards;
    std::vector<std::string> captures;
    std::string list;
    for (int i = 0; i < 4; ++i) {
        captures.push_back(config.Path() + "/wire" + std::to_string(i) + ".bin");
        boards.push_back(std::make_unique<SimulatedBoard>(
            std::vector<std::string>{"--capture", captures.back()}));
        ASSERT_FALSE(boards.back()->Device().empty());
    }
    // Two by -p, two by --ports: both ways add up.
    const ProcessResult r = RunLoader(
        {"-p", boards[0]->Device(), "--ports", boards[1]->Device() + "," + boards[2]->Device(),
         "-p", boards[3]->Device(), "-b", "57600", DataFile("one_byte.hex")},
        config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kReaderLine);
    EXPECT_FALSE(Contains(r.err, "\033")) << "no cursor movement when stderr is not a terminal";
    EXPECT_TRUE(Contains(r.err, "z417-load: 4 of 4 boards loaded\n")) << r.err;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(boards[i]->Device());
        EXPECT_TRUE(Contains(r.err, boards[i]->Device() + ": started\n")) << r.err;
        EXPECT_TRUE(Contains(r.err, boards[i]->Device() + ": sent '" + DataFile("one_byte.hex") +
                                        "' to SRAM through " + boards[i]->Device()))
            << r.err;
        const std::string summary = boards[i]->ReadLine();
        // A block may have gone again after a late reply; nothing else may differ.
        const DialogueMatch match(Bytes(ReadAll(captures[i])), Bytes(OneByteWire()));
        EXPECT_EQ(match.Problem(), "");
        EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(),
                                                "mode 2, written 0000-003F", true),
                  "");
    }
}

struct BoardCase {
    std::vector<std::string> sim;
    const char* outcome;
    std::vector<std::string> lines;  // lines of stderr after "<port>: ", in this order
};

// -v names the ports the run uses, not the one that Z417_PORT would have given a single board.
TEST(MultiPortTest, VerboseNamesThePortsOfTheRunOnly) {
    TempDir config;
    const ProcessResult r = RunLoader(
        {"-v", "-n", "--ports", "/dev/z417-first,/dev/z417-second", DataFile("one_byte.hex")},
        config.Path(), {{"Z417_PORT", "/dev/z417-from-the-variable"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("z417-from-the-variable"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Settings: ports /dev/z417-first, /dev/z417-second, 9600 baud"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Settings from: ports option, "), std::string::npos) << r.err;
}

TEST(MultiPortTest, FailingBoardsAreNamedByPortAndNeverStopTheGoodOnes) {
    const std::vector<BoardCase> cases = {
        {{}, "success", {}},
        {{"--silent"},
         "no-answer",
         {"Timeout: Timeout on getting Response. Please press reset on hardware ",
          "and ensure that you have connected the hardware. Check setup.",
          "no reply to the sync byte on "}},
        {{}, "success", {}},
        {{"--hangup-after", "2"}, "block-failed", {"Error: Data trasmission failed."}},
        {{"--wrong-ack", "0x12"},
         "wrong-acknowledge",
         {"Achnowledge: Wrong acknowledge byte received.", "the target answered 12 instead of 55"}},
        {{}, "success", {}},
    };
    for (const char* reportName : {"boards.csv", "boards.jsonl"}) {
        SCOPED_TRACE(reportName);
        TempDir config;
        const std::string report = config.Path() + "/" + reportName;
        std::vector<std::unique_ptr<SimulatedBoard>> boards;
        std::vector<std::string> args;
        std::vector<std::string> captures;
        for (const BoardCase& c : cases) {
            captures.push_back(config.Path() + "/wire" + std::to_string(captures.size()) + ".bin");
            std::vector<std::string> options = c.sim;
            options.insert(options.end(), {"--capture", captures.back()});
            boards.push_back(std::make_unique<SimulatedBoard>(options));
            ASSERT_FALSE(boards.back()->Device().empty());
            args.insert(args.end(), {"-p", boards.back()->Device()});
        }
        args.insert(args.end(), {"--report", report, DataFile("one_byte.hex")});
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kReaderLine);
        EXPECT_TRUE(Contains(r.err, "z417-load: 3 of 6 boards loaded, 3 failed: ")) << r.err;

        const std::vector<std::string> records = Lines(ReadAll(report));
        const bool csv = reportName == std::string("boards.csv");
        ASSERT_EQ(records.size(), cases.size() + (csv ? 1 : 0)) << ReadAll(report);
        if (csv) {
            EXPECT_EQ(records[0],
                      "started,ended,run_id,station,operator,version,port,serial_number,file,"
                      "file_path,file_size,sha256,destination,baud_rate,outcome,reason,"
                      "transmissions,wire_bytes,seconds,reset");
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string& port = boards[i]->Device();
            SCOPED_TRACE(port + " " + cases[i].outcome);
            // The board's failure texts, in order, each line prefixed with its port alone.
            EXPECT_FALSE(Contains(r.err, port + ": z417-load: ")) << r.err;
            std::size_t at = 0;
            for (const std::string& line : cases[i].lines) {
                at = r.err.find(port + ": " + line, at);
                ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
            }
            if (cases[i].lines.empty()) {
                EXPECT_TRUE(Contains(boards[i]->ReadLine(), "3 blocks accepted"));
            }
            // Exactly one record names the port, with the file's facts and the outcome.
            int found = 0;
            for (const std::string& record : records) {
                const std::string portField = csv ? "," + port + ",," : "\"port\":\"" + port + "\"";
                if (!Contains(record, portField)) {
                    continue;
                }
                ++found;
                if (csv) {
                    EXPECT_TRUE(Contains(record, "," + DataFile("one_byte.hex") + "," +
                                                     DataFile("one_byte.hex") + ",26," +
                                                     kOneByteSha256 + ",SRAM,9600," +
                                                     cases[i].outcome + ","))
                        << record;
                } else {
                    EXPECT_TRUE(
                        Contains(record, std::string("\"outcome\":\"") + cases[i].outcome + "\""))
                        << record;
                    EXPECT_TRUE(Contains(record, std::string("\"sha256\":\"") + kOneByteSha256 +
                                                     "\",\"destination\":\"SRAM\""))
                        << record;
                    EXPECT_EQ(record.front(), '{');
                    EXPECT_EQ(record.back(), '}');
                }
                const bool success = cases[i].lines.empty();
                EXPECT_EQ(Contains(record, csv ? "success,," : "\"reason\":\"\""), success)
                    << record;
                if (success) {
                    // The whole wire both ways: 84 bytes out, 4 replies back; more only when a
                    // late reply made a block go again.
                    const std::string rest =
                        csv ? record.substr(record.find("success,,") + 9) : record;
                    const long wireBytes = NumberAfter(rest, csv ? "," : "\"wire_bytes\":");
                    // Three blocks, and any that went again.
                    EXPECT_GE(csv ? NumberAfter("," + rest, ",")
                                  : NumberAfter(record, "\"transmissions\":"),
                              3)
                        << record;
                    if (wireBytes != 88) {
                        EXPECT_GT(wireBytes, 88) << record;
                        EXPECT_GT(DialogueMatch(Bytes(ReadAll(captures[i])), Bytes(OneByteWire()))
                                      .Resends(),
                                  0u)
                            << record;
                    }
                }
            }
            EXPECT_EQ(found, 1);
        }
    }
}

// The run looks once for other programs holding its ports: a board whose line another program
// holds open (without a lock, as a terminal program may) is refused naming it, before anything
// is sent, and the others load.
TEST(MultiPortTest, BoardHeldOpenByAnotherProgramIsRefusedAndTheOthersLoad) {
    TempDir config;
    std::vector<std::unique_ptr<SimulatedBoard>> boards;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<SimulatedBoard>(std::vector<std::string>{}));
        ASSERT_FALSE(boards.back()->Device().empty());
    }
    const int held = ::open(boards[1]->Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const ProcessResult r = RunLoader(
        {"--ports", boards[0]->Device() + "," + boards[1]->Device() + "," + boards[2]->Device(),
         DataFile("one_byte.hex")},
        config.Path());
    ::close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(
        r.err, boards[1]->Device() + " is in use by process " + std::to_string(::getpid()) + " ("))
        << r.err;
    EXPECT_TRUE(
        Contains(r.err, "z417-load: 2 of 3 boards loaded, 1 failed: " + boards[1]->Device() + "\n"))
        << r.err;
    for (const std::size_t i : {0u, 2u}) {
        EXPECT_TRUE(Contains(r.err, boards[i]->Device() + ": sent '")) << r.err;
    }
}

// Off a terminal each board says how far it has come at tenths of its bytes, on a line of its
// own with its port; --progress none leaves that out.
TEST(MultiPortTest, EachBoardTellsItsProgressInLinesOffATerminal) {
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none ? "--progress none" : "auto");
        TempDir config;
        SimulatedBoard a({});
        SimulatedBoard b({});
        ASSERT_FALSE(a.Device().empty() || b.Device().empty());
        std::vector<std::string> args = {"--ports", a.Device() + "," + b.Device()};
        if (none) {
            args.insert(args.end(), {"--progress", "none"});
        }
        args.push_back(DataFile("one_byte.hex"));
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        for (const SimulatedBoard* board : {&a, &b}) {
            const bool told = Contains(r.err, board->Device() + ": 89% sent, 79 of 88 bytes, ");
            EXPECT_EQ(told, !none) << r.err;
        }
    }
}

TEST(MultiPortTest, ReportThatCannotBeWrittenFailsTheRunWithItsReason) {
    TempDir config;
    // A CSV report needs its header at once: it fails before any board is touched.
    const std::string missingDir = config.Path() + "/no-such-dir/boards.csv";
    SimulatedBoard untouched({"--once"});
    ProcessResult r = RunLoader({"-p", untouched.Device(), "-p", "/dev/z417-no-such-port",
                                 "--report", missingDir, DataFile("one_byte.hex")},
                                config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "cannot open the report '" + missingDir + "'")) << r.err;
    EXPECT_EQ(r.out, "");

    // A full disk refuses the record after the download: the board is loaded, the run fails.
    const std::string full = config.Path() + "/boards.jsonl";
    std::filesystem::create_symlink("/dev/full", full);
    SimulatedBoard board({"--once"});
    r = RunLoader({"-p", board.Device(), "--report", full, DataFile("one_byte.hex")},
                  config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(OneByteSummaryProblem(board.ReadLine()), "");
    EXPECT_TRUE(Contains(r.err, "cannot write to the report '" + full + "': No space left"))
        << r.err;
}

// A disk that fills up in the middle of a record: that run fails and says so, and the next
// run's report is valid CSV or JSON Lines throughout, its record on a line of its own.
TEST(MultiPortTest, AfterARecordCutShortTheNextRunsReportIsValidThroughout) {
    for (const char* name : {"boards.csv", "boards.jsonl"}) {
        SCOPED_TRACE(name);
        TempDir config;
        const std::string report = config.Path() + "/" + name;
        const auto run = [&](std::uintmax_t room) {
            SimulatedBoard board({"--once"});
            std::uintmax_t size = 0;
            if (room > 0) {
                size = std::filesystem::file_size(report);
            }
            // Room for a few bytes more only, as on a disk about to be full.
            return RunProcess(Z417_LOAD_PATH,
                              {"-p", board.Device(), "--report", report, DataFile("one_byte.hex")},
                              config.Path(), std::chrono::seconds(30), [room, size] {
                                  if (room > 0) {
                                      ::signal(SIGXFSZ, SIG_IGN);
                                      const rlimit limit{static_cast<rlim_t>(size + room),
                                                         static_cast<rlim_t>(size + room)};
                                      ::setrlimit(RLIMIT_FSIZE, &limit);
                                  }
                              });
        };
        ProcessResult r = run(0);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run(3);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "' took only 3 of ")) << r.err;
        EXPECT_TRUE(Contains(r.err, "the part written was cut off again")) << r.err;
        r = run(0);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = ReadAll(report);
        if (std::string(name) == "boards.csv") {
            const auto records = CsvRecords(text);
            ASSERT_TRUE(records.has_value()) << text;
            ASSERT_EQ(records->size(), 3u) << text;  // the header and two boards
            for (const auto& record : *records) {
                EXPECT_EQ(record.size(), records->front().size()) << text;
            }
            EXPECT_EQ((*records)[2][0].substr(0, 2), "20") << text;
        } else {
            const std::vector<std::string> lines = Lines(text);
            ASSERT_EQ(lines.size(), 2u) << text;
            for (const std::string& line : lines) {
                EXPECT_TRUE(FlatJson::Parse(line).has_value()) << line;
            }
        }
    }
}

// A file whose name holds a byte that is no UTF-8, a quote, a comma and a line break, and an
// operator's name that a spreadsheet would run: every record of both formats is one valid record
// with the run's facts, shared by the run's boards and new for the next run.
TEST(MultiPortTest, RecordsOfHostileNamesStayValidAndCarryTheRunsFacts) {
    const std::string replacement = "\xEF\xBF\xBD";
    TempDir config;
    const std::string name = "a\xff\"b,c\nd.hex";
    const std::string file = config.Path() + "/" + name;
    std::filesystem::copy_file(DataFile("one_byte.hex"), file);
    const std::string shown = config.Path() + "/a" + replacement + "\"b,c\nd.hex";
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const ProcessResult version = RunLoader({"--version"}, config.Path());
    const std::string loaderVersion = version.out.substr(
        version.out.find(' ') + 1, version.out.find('\n') - version.out.find(' ') - 1);
    ASSERT_FALSE(loaderVersion.empty()) << version.out;

    std::vector<std::string> runIds;
    for (const char* reportName : {"boards.jsonl", "boards.csv"}) {
        SCOPED_TRACE(reportName);
        const bool csv = reportName == std::string("boards.csv");
        const std::string report = config.Path() + "/" + reportName;
        SimulatedBoard first({});
        SimulatedBoard second({});
        const ProcessResult r = RunLoader({"-q", "-p", first.Device(), "-p", second.Device(),
                                           "--report", report, "--operator", "=kim", file},
                                          config.Path());
        ASSERT_EQ(r.status, 0) << r.err;

        // Each record as a map from field name to value, whichever the format.
        std::vector<std::map<std::string, std::string>> records;
        const std::string text = ReadAll(report);
        if (csv) {
            const auto rows = CsvRecords(text);
            ASSERT_TRUE(rows) << text;
            ASSERT_EQ(rows->size(), 3u) << text;
            for (std::size_t i = 1; i < rows->size(); ++i) {
                ASSERT_EQ((*rows)[i].size(), (*rows)[0].size());
                std::map<std::string, std::string> record;
                for (std::size_t k = 0; k < (*rows)[0].size(); ++k) {
                    record[(*rows)[0][k]] = (*rows)[i][k];
                }
                records.push_back(record);
            }
        } else {
            const std::vector<std::string> lines = Lines(text);
            ASSERT_EQ(lines.size(), 2u) << text;
            for (const std::string& line : lines) {
                const auto object = FlatJson::Parse(line);
                ASSERT_TRUE(object) << line;
                records.push_back(*object);
            }
        }
        for (const auto& record : records) {
            EXPECT_EQ(record.at("file"), shown);
            EXPECT_EQ(record.at("file_path"), shown);
            EXPECT_EQ(record.at("operator"), csv ? "'=kim" : "=kim");
            EXPECT_EQ(record.at("station"), host);
            EXPECT_EQ(record.at("version"), loaderVersion);
            EXPECT_EQ(record.at("outcome"), "success");
            EXPECT_GE(std::atoi(record.at("transmissions").c_str()), 3);
            EXPECT_EQ(record.at("run_id").size(), 36u) << record.at("run_id");
            EXPECT_EQ(record.at("run_id"), records.front().at("run_id"));
        }
        runIds.push_back(records.front().at("run_id"));
    }
    EXPECT_NE(runIds[0], runIds[1]) << "each run has an id of its own";
}

// A report that would hold the loader up is refused before any board is touched: a FIFO that no
// program reads, at once, with a message.
TEST(MultiPortTest, ReportFifoWithoutAReaderEndsWithAMessageBeforeAnyPortOpens) {
    TempDir config;
    const std::string fifo = config.Path() + "/boards.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string capture = config.Path() + "/wire.bin";
    SimulatedBoard board({"--once", "--capture", capture});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-p", board.Device()},
          std::vector<std::string>{"--wait", "-p", board.Device()}}) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--report", fifo, DataFile("one_byte.hex")});
        const ProcessResult r = RunLoader(all, config.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(
            Contains(r.err, "z417-load: the report '" + fifo +
                                "' is a FIFO that no program reads: start its reader first\n"))
            << r.err;
    }
    EXPECT_EQ(ReadAll(capture), "") << "no byte reached the board";
}

// One device under two names would be two downloads fighting for one line: refused before any
// port is opened, naming both spellings.
TEST(MultiPortTest, SameDeviceTwiceIsAUsageErrorNamingBothSpellings) {
    TempDir config;
    const std::string capture = config.Path() + "/wire.bin";
    SimulatedBoard board({"--once", "--capture", capture});
    ASSERT_FALSE(board.Device().empty());
    const std::string device = board.Device();
    const std::string link = config.Path() + "/board-link";
    std::filesystem::create_symlink(device, link);
    const std::string underDev = device.substr(std::string("/dev/").size());
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {"the same name twice", {"-p", device, "-p", device}, "'" + device + "' is named twice"},
        {"a link to the device",
         {"-p", device, "-p", link},
         "'" + device + "' and '" + link + "' name the same device"},
        {"a path and a name under /dev",
         {"--ports", device + "," + underDev},
         "'" + device + "' and '" + underDev + "' name the same device"},
        {"among other ports, in a station",
         {"--wait", "-p", "/dev/z417-no-such-port", "-p", link, "-p", device},
         "'" + link + "' and '" + device + "' name the same device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(DataFile("one_byte.hex"));
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Contains(r.err.substr(0, r.err.find('\n')), c.complaint)) << r.err;
        EXPECT_TRUE(Contains(r.err, "Try 'z417-load --help'")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing reached the board: it is still there for a download of its own.
    EXPECT_EQ(ReadAll(capture), "");
    const ProcessResult r =
        RunLoader({"-q", "-p", device, DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(MultiPortTest, ProductionOptionsRefuseBadValuesAsUsageErrors) {
    TempDir config;
    const std::string file = DataFile("one_byte.hex");
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"--report", "boards.txt", file}, "'boards.txt'"},
        {{"--report", "boards.json", file}, "name it .jsonl instead"},
        {{"--report", "boards.JSON", file}, "name it .jsonl instead"},
        {{"--operator", "kim", file}, "--operator requires --report"},
        {{"--report", "boards.csv", "--operator", "", file}, "not empty"},
        {{"--report", "boards.csv", "--dry-run", file}, "--report needs a download"},
        {{"--wait", "-n", file}, "--wait needs a download"},
        {{"--wait", "--retry-after", "-1", file}, "'-1'"},
        {{"--wait", "--retry-after", "soon", file}, "'soon'"},
        {{"--wait", "--retry-after", "0", file}, "'0'"},
        {{"--retry-after", "5", file}, "needs --wait"},
        {{"--ports", "a,,b", file}, "must not be empty"},
    };
    for (const auto& [args, complaint] : cases) {
        SCOPED_TRACE(complaint);
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err.substr(0, r.err.find('\n')), complaint)) << r.err;
    }
}

}  // namespace
