// z417-load.exe, the Windows build, under Wine against the simulated board. Each board's
// pseudo-terminal becomes a COM port of the Wine prefix (a link under dosdevices/), numbered
// after the terminal so that tests running at once never share one. The prefix comes from
// WINEPREFIX (scripts/test-windows.sh sets it) or lives in the build tree; the windows_prefix
// test before these makes it and starts its wineserver, so that no run waits for Wine's start.
//
// Where the board answers at once, a reply may still come later than the loader's wait on a busy
// machine and the block go out again, as the protocol allows: those checks take the dialogue
// with such resends (DialogueMatch). Where a fault keeps the board silent, the test sets the
// timing and the exact stream is checked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "download/download_plan.h"
#include "download/image_file.h"
#include "session/file_digest.h"
#include "support/child_process.h"
#include "support/dialogue_match.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using hexfixture::TempDir;

// What ends a Windows console program that Ctrl-C reached, as its Unix exit status under Wine
// (the low byte of 0xC000013A).
constexpr int kControlCExitStatus = 0x3A;

const std::string kOneByte = std::string(Z417_CLI_DATA) + "/one_byte.hex";

std::string Example(const std::string& name) {
    return std::string(Z417_SOURCE_DIR) + "/examples/" + name;
}

std::string Prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix != nullptr && prefix[0] == '/' ? prefix : Z417_BINARY_DIR "/wine-prefix";
}

// Wine started with the address space laid out the same on every run. Without its preloader
// (the Debian package has none), the kernel puts wine64's heap anywhere in the gigabyte above
// the program, and now and then over 0x7FFE0000, the one address where every Windows process has
// its shared user data: Wine then cannot map it and ends the process with status 1 before the
// program runs, silently under WINEDEBUG=-all ("failed to map the shared user data"). Unmoved,
// the heap stays just above wine64, far below it.
void WithoutAddressRandomisation() {
    const int current = ::personality(0xffffffff);
    if (current != -1) {
        ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE);
    }
}

childprocess::Options WineOptions(std::function<void()> setup = {}) {
    childprocess::Options options;
    options.environment = {
        {"WINEPREFIX", Prefix()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    // Standard input from nowhere unless the test gives it one.
    options.childSetup = [setup = std::move(setup)] {
        WithoutAddressRandomisation();
        if (setup) {
            setup();
            return;
        }
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
    };
    return options;
}

std::vector<std::string> WindowsLoader(std::vector<std::string> args) {
    args.insert(args.begin(), {Z417_WINE64, Z417_WINDOWS_LOADER});
    return args;
}

struct LoaderRun {
    int status = -1;
    std::string out;  // as the program wrote it: CR LF line ends
    std::string err;  // line ends as LF, for comparing with the texts
};

LoaderRun RunLoader(std::vector<std::string> args, std::function<void()> setup = {}) {
    const childprocess::Result r = childprocess::Run(
        WindowsLoader(std::move(args)), WineOptions(std::move(setup)), std::chrono::seconds(60));
    std::string err = r.err;
    std::erase(err, '\r');
    return {r.exited ? r.status : -1, r.out, err};
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text a console shows, from the bytes Wine's console wrote to its terminal: each write comes
// between the escape sequences that hide and show the cursor, so text the program wrote in two
// pieces arrives split by them. Sequences are dropped; a move to the right over blank cells
// (ESC [ n C) is the n spaces it stands for.
std::string ConsoleText(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            text += bytes[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) {
            ++end;
        }
        if (end < bytes.size() && bytes[end] == 'C') {
            const std::string count = bytes.substr(i + 2, end - i - 2);
            text.append(count.empty() ? 1u : std::stoul(count), ' ');
        }
        i = end;
    }
    return text;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The Linux build of the same loader, for texts and records that must come out the same on both.
LoaderRun RunLinuxLoader(std::vector<std::string> args) {
    args.insert(args.begin(), Z417_LINUX_LOADER);
    childprocess::Options options;
    options.childSetup = [] {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
    };
    const childprocess::Result r = childprocess::Run(args, options, std::chrono::seconds(60));
    return {r.exited ? r.status : -1, r.out, r.err};
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The text of one string field of a JSON Lines record, still escaped as the record has it.
std::string JsonField(const std::string& record, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t start = record.find(key);
    if (start == std::string::npos) {
        return "<no " + name + ">";
    }
    std::size_t end = start + key.size();
    while (end < record.size() && record[end] != '"') {
        end += record[end] == '\\' ? 2u : 1u;
    }
    return record.substr(start + key.size(), end - start - key.size());
}

void CopyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The simulated board on a COM port of the prefix.
class BoardOnComPort {
public:
    explicit BoardOnComPort(std::vector<std::string> options)
        : m_sim(Z417_SIM_PATH, WithIdle(std::move(options))) {
        const std::string& device = m_sim.Device();
        const std::string number = device.substr(device.find_last_of('/') + 1);
        m_port = "COM" + std::to_string(100 + std::stoi(number));
        // Wine looks its devices up in lower case.
        m_link = Prefix() + "/dosdevices/com" + std::to_string(100 + std::stoi(number));
        std::error_code ignored;
        fs::remove(m_link, ignored);
        // Through a link of this board's own: a board that has ended frees its terminal's
        // number, and a board another test starts meanwhile may take it and link the same COM
        // port to its own terminal, a link this board must then leave in place.
        m_line = fs::path(m_dir.File("line"));
        fs::create_symlink(device, m_line);
        fs::create_symlink(m_line, m_link);
    }
    ~BoardOnComPort() {
        std::error_code ignored;
        if (fs::read_symlink(m_link, ignored) == m_line) {
            fs::remove(m_link, ignored);
        }
    }
    BoardOnComPort(const BoardOnComPort&) = delete;
    BoardOnComPort& operator=(const BoardOnComPort&) = delete;

    const std::string& Port() const { return m_port; }
    // The board's pseudo-terminal, for the Linux build of the loader.
    const std::string& Device() const { return m_sim.Device(); }
    std::string DevicePath() const { return "\\\\.\\" + m_port; }
    // The board's next line, empty when none comes within five seconds.
    std::string ReadLine() { return m_sim.ReadLine(5000); }

private:
    static std::vector<std::string> WithIdle(std::vector<std::string> options) {
        options.insert(options.end(), {"--idle-timeout", "30"});
        return options;
    }

    SimProcess m_sim;
    TempDir m_dir;
    fs::path m_line;  // the link to the board's terminal that the COM port's link names
    std::string m_port;
    std::string m_link;
};

// The sync byte and every block of what a download of path to destination sends, each once.
Bytes Dialogue(const std::string& path, std::int32_t destination) {
    CHexImage image;
    CImageFile(path, std::nullopt).Load(image, std::nullopt, [](std::string_view) {});
    const CDownloadPlan plan = CDownloadPlan::Make(image, destination, 64);
    Bytes dialogue = {0x80};
    for (const CDownloadPlan::Block& block : plan.Blocks()) {
        dialogue.insert(dialogue.end(), block.bytes.begin(), block.bytes.end());
    }
    return dialogue;
}

TEST(WindowsLoader, SramDownloadPutsTheDialogueOnTheWireAndTheReaderTextOnStandardOutput) {
    TempDir dir;
    BoardOnComPort board({"--once", "--capture", dir.File("wire.bin")});
    const LoaderRun r = RunLoader({"-p", board.Port(), "-b", "19200", "-d", "sram", kOneByte});
    EXPECT_EQ(r.status, 0) << r.err;
    // The reader's text as a Windows program writes standard output: CR LF line ends.
    EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\r\n");
    EXPECT_TRUE(Contains(r.err, "z417-load: sent '" + kOneByte + "' to SRAM through " +
                                    board.DevicePath() + " at 19200 baud"))
        << r.err;
    const std::string summary = board.ReadLine();
    // The single byte 0x12 at 0000, to SRAM.
    Bytes dialogue = {0x80, 0x00, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x43, 0x02, 0x40, 0x12};
    dialogue.insert(dialogue.end(), 63, 0xFF);
    dialogue.insert(dialogue.end(), {0xAF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    const DialogueMatch match(hexfixture::ReadBytes(dir.File("wire.bin")), dialogue);
    EXPECT_EQ(match.Problem(), "");
    EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(),
                                            "mode 2, written 0000-003F", true),
              "");
}

// A program that SDCC compiled, into the board's EEPROM: the routine goes along, and the board's
// EEPROM ends up holding the program behind its marker.
TEST(WindowsLoader, EepromDownloadOfAnSdccProgramProgramsTheBoardsEeprom) {
    TempDir dir;
    BoardOnComPort board(
        {"--once", "--capture", dir.File("wire.bin"), "--eeprom", dir.File("eeprom.bin")});
    const std::string program = Example("blink.hex");
    const LoaderRun r = RunLoader({"-p", board.Port(), "-b", "9600", "-d", "eeprom", program});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Loaded")) << r.out;
    const std::string summary = board.ReadLine();
    const DialogueMatch match(hexfixture::ReadBytes(dir.File("wire.bin")), Dialogue(program, 1));
    EXPECT_EQ(match.Problem(), "");
    EXPECT_TRUE(Contains(summary, "mode 1") && Contains(summary, "EEPROM programmed")) << summary;

    CHexImage image;
    CImageFile(program, std::nullopt).Load(image, std::nullopt, [](std::string_view) {});
    const Bytes eeprom = hexfixture::ReadBytes(dir.File("eeprom.bin"));
    ASSERT_EQ(eeprom.size(), 8192u);
    EXPECT_EQ(Bytes(eeprom.begin(), eeprom.begin() + 8),
              (Bytes{0xA5, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}));
    int programBytes = 0;
    for (std::size_t a = 0; a + 8 < eeprom.size(); ++a) {
        if (image.m_memory[a] != 0xFF) {
            ++programBytes;
            ASSERT_EQ(eeprom[8 + a], image.m_memory[a]) << "RAM address " << a;
        }
    }
    EXPECT_GT(programBytes, 100);
}

// Each way a board can fail the download: the message as the console shows it, the reason, exit
// status 1.
TEST(WindowsLoader, EachFailingBoardShowsItsMessageAndEndsWithStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> board;
        const char* message;  // the box's caption and text, as the console shows them
        const char* reason;   // the line after it
        bool readerText;      // the target answered, so the reader's text came
    };
    const Case cases[] = {
        {"silent board",
         {"--silent"},
         "Timeout: Timeout on getting Response. Please press reset on hardware \nand ensure that "
         "you have connected the hardware. Check setup.\n",
         "z417-load: no reply to the sync byte on ",
         false},
        {"wrong acknowledge",
         {"--wrong-ack", "0x12"},
         "Achnowledge: Wrong acknowledge byte received.\n",
         "z417-load: the target answered 12 instead of 55",
         false},
        {"block never acknowledged",
         {"--stop-after", "1"},
         "Error: Data trasmission failed.\n",
         "z417-load: the target accepted none of 17 transmissions of the data block 0000-003F",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardOnComPort board(c.board);
        const LoaderRun r = RunLoader({"-p", board.Port(), kOneByte});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, std::string(c.message) + c.reason)) << r.err;
        EXPECT_EQ(Contains(r.out, "Loaded"), c.readerText) << r.out;
    }
}

// The board takes the header and then answers nothing: the data block goes out 17 times, whole,
// and nothing after it.
TEST(WindowsLoader, BlockNeverAcknowledgedIsSentSeventeenTimes) {
    TempDir dir;
    BoardOnComPort board({"--stop-after", "1", "--capture", dir.File("wire.bin")});
    const LoaderRun r = RunLoader({"-p", board.Port(), kOneByte});
    EXPECT_EQ(r.status, 1) << r.err;
    const Bytes wire = hexfixture::ReadBytes(dir.File("wire.bin"));
    const Bytes dialogue = Dialogue(kOneByte, 2);
    ASSERT_EQ(wire.size(), 1u + 8u + 17u * 67u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 9), Bytes(dialogue.begin(), dialogue.begin() + 9));
    for (std::size_t i = 0; i < 17; ++i) {
        const auto block = wire.begin() + 9 + static_cast<long>(i * 67);
        EXPECT_EQ(Bytes(block, block + 67), Bytes(dialogue.begin() + 9, dialogue.begin() + 76))
            << "transmission " << i + 1;
    }
}

// A block takes its time on the line, which at 4800 baud is longer than the reply time: each of
// the seventeen transmissions waits for the block to leave and then the whole reply time, as a
// loader that counts the wait from the write's return would not.
TEST(WindowsLoader, ReplyTimeCountsFromWhenTheBlockHasLeftTheLine) {
    TempDir dir;
    BoardOnComPort board(
        {"--baud", "4800", "--stop-after", "1", "--capture", dir.File("wire.bin")});
    const auto start = std::chrono::steady_clock::now();
    const LoaderRun r = RunLoader({"-p", board.Port(), "-b", "4800", kOneByte});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(hexfixture::ReadBytes(dir.File("wire.bin")).size(), 1u + 8u + 17u * 67u);
    const auto onLine = std::chrono::milliseconds(67 * 10 * 1000 / 4800);
    EXPECT_GE(elapsed, 17 * (onLine + std::chrono::milliseconds(100)));
}

TEST(WindowsLoader, PortThatDoesNotExistIsNamedAsWindowsNamesIt) {
    const LoaderRun r = RunLoader({"-p", "com97", kOneByte});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err,
                         "Error: Cannot open Communication Port.\nPort probably occupied. Watch "
                         "out for other applications.\nz417-load: there is no device \\\\.\\COM97 "
                         "(port 'com97')"))
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(WindowsLoader, FileThatCannotBeOpenedFailsBeforeAnyPortIsOpened) {
    TempDir dir;
    const LoaderRun r = RunLoader({"-p", "COM97", dir.File("missing.hex")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "Can't open file '" + dir.File("missing.hex") + "' for reading.\n" +
                                    "z417-load: there is no file '" + dir.File("missing.hex")))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "Communication Port")) << r.err;
}

// A dry run opens no port; -v names the profile where Windows programs keep their settings.
TEST(WindowsLoader, DryRunOpensNoPortAndNamesTheProfileInTheUsersApplicationData) {
    const LoaderRun r = RunLoader({"-n", "-v", "-p", "COM97", Example("blink.hex")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   Loaded 147 bytes between: 0000 to 0092\r\n");
    EXPECT_TRUE(Contains(r.err, "Dry run of '" + Example("blink.hex") + "'")) << r.err;
    EXPECT_FALSE(Contains(r.err, "Communication Port")) << r.err;
    EXPECT_TRUE(Contains(r.err, "\\AppData\\Roaming\\z417-loader.INI: ")) << r.err;
}

TEST(WindowsLoader, ListPortsNamesEachPortByItsDeviceName) {
    const LoaderRun r = RunLoader({"--list-ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Wine lists the serial lines of its machine, if any; each line a device name.
    std::string out = r.out;
    std::erase(out, '\r');
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        EXPECT_EQ(out.compare(start, 4, "\\\\.\\"), 0) << out;
        start = end == std::string::npos ? out.size() : end + 1;
    }
    const LoaderRun json = RunLoader({"--list-ports", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.front(), '[') << json.out;
}

// What the command line refuses, and what Windows cannot do yet, ends with the usage error's
// status before anything is read or opened.
TEST(WindowsLoader, UsageErrorsEndWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--wait", "-p", "COM97", kOneByte},
         "z417-load: --wait is not available on Windows yet: a station needs the system's "
         "device-arrival notifications"},
        {{"--no-such-option", kOneByte}, "--no-such-option"},
        {{"-p", "usb:xyz", kOneByte}, "'usb:xyz' is not a USB id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const LoaderRun r = RunLoader(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A HEX file piped in as '-' is downloaded like a file on disk, and its copy goes with the
// program.
TEST(WindowsLoader, StandardInputIsDownloadedAsAFile) {
    TempDir dir;
    BoardOnComPort board({"--once", "--capture", dir.File("wire.bin")});
    const LoaderRun r = RunLoader({"-p", board.Port(), "-"}, [] {
        const int file = ::open(kOneByte.c_str(), O_RDONLY);
        ::dup2(file, STDIN_FILENO);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\r\n");
    board.ReadLine();
    EXPECT_EQ(
        DialogueMatch(hexfixture::ReadBytes(dir.File("wire.bin")), Dialogue(kOneByte, 2)).Problem(),
        "");
}

// Two boards on two COM ports at once, each recorded with the file's SHA-256 as Windows computes
// it.
TEST(WindowsLoader, TwoBoardsAtOnceAreEachLoadedAndRecorded) {
    TempDir dir;
    BoardOnComPort first({"--once", "--capture", dir.File("first.bin")});
    BoardOnComPort second({"--once", "--capture", dir.File("second.bin")});
    const std::string program = Example("blink.hex");
    const LoaderRun r = RunLoader(
        {"-p", first.Port(), "-p", second.Port(), "--report", dir.File("boards.csv"), program});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "z417-load: 2 of 2 boards loaded")) << r.err;
    const Bytes dialogue = Dialogue(program, 2);
    EXPECT_EQ(DialogueMatch(hexfixture::ReadBytes(dir.File("first.bin")), dialogue).Problem(), "");
    EXPECT_EQ(DialogueMatch(hexfixture::ReadBytes(dir.File("second.bin")), dialogue).Problem(), "");

    std::string sha256;
    std::uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(CFileDigest::Sha256(program, sha256, size, error)) << error;
    const Bytes report = hexfixture::ReadBytes(dir.File("boards.csv"));
    const std::string csv(report.begin(), report.end());
    EXPECT_TRUE(csv.starts_with("started,ended,run_id,station,operator,version,port,")) << csv;
    for (const BoardOnComPort* board : {&first, &second}) {
        // The port, no serial number, the file as named; then, after its absolute path as
        // Windows spells it, its size and digest.
        EXPECT_TRUE(Contains(csv, "," + board->DevicePath() + ",," + program + ",")) << csv;
    }
    EXPECT_EQ(CountOf(csv, "," + std::to_string(size) + "," + sha256 + ",SRAM,9600,success,,"), 2)
        << csv;
}

// Ctrl-C while a block waits for its answer: the download stops before its next block, the port
// is let go, and the program ends as Ctrl-C ends a Windows program. Wine hands a SIGINT to the
// program as the console's Ctrl-C.
TEST(WindowsLoader, CtrlCStopsTheDownloadAndLetsThePortGo) {
    TempDir dir;
    // The board leaves the second block unanswered 16 times: the download waits long enough.
    BoardOnComPort board({"--ignore-block", "2:16", "--capture", dir.File("wire.bin")});
    childprocess::Running loader(WindowsLoader({"-p", board.Port(), kOneByte}), WineOptions());
    ASSERT_TRUE(loader.Started());
    // The reader's text comes once the target has answered the sync byte.
    EXPECT_EQ(loader.ReadLine(10000), "   Loaded 1 bytes between: 0000 to 0000\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(loader.Pid(), SIGINT), 0);
    EXPECT_EQ(loader.WaitForExit(10000), kControlCExitStatus);
    const std::size_t sent = hexfixture::ReadBytes(dir.File("wire.bin")).size();
    // The sync byte, the header, some of the data block's 17 transmissions; never the final
    // header.
    EXPECT_LT(sent, 1u + 8u + 17u * 67u);
    // The port is free again: the next download on it goes through.
    const LoaderRun again = RunLoader({"-p", board.Port(), kOneByte});
    EXPECT_EQ(again.status, 0) << again.err;
}

// --monitor on Windows: the board's bytes on standard output as they came, standard input's bytes
// to the board. The hello example greets and echoes what it gets.
TEST(WindowsLoader, MonitorShowsWhatTheBoardSendsAndSendsItStandardInput) {
    BoardOnComPort board({"--run"});
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    childprocess::Options options = WineOptions([&] { ::dup2(input[0], STDIN_FILENO); });
    childprocess::Running loader(
        WindowsLoader({"-p", board.Port(), "-b", "19200", "--monitor", "--monitor-baud", "9600",
                       "--expect", "z4\r\n", "--timeout", "20", Example("hello.hex")}),
        options);
    ::close(input[0]);
    ASSERT_TRUE(loader.Started());
    std::string seen;
    for (int i = 0; i < 10 && !Contains(seen, "it comes back."); ++i) {
        seen += loader.ReadLine(3000) + "\n";
    }
    EXPECT_TRUE(Contains(seen, "Hello from the Z417!\r\n")) << seen;
    // Typed once the program listens; it answers a carriage return with a line feed.
    ASSERT_EQ(::write(input[1], "z4\r", 3), 3);
    EXPECT_EQ(loader.WaitForExit(20000), 0);
    ::close(input[1]);
}

// Names in any script, on the command line and on disk: the Windows program finds the file,
// names it in the reader's texts and in its own, and misses one that is not there, exactly as
// the Linux build does (the ANSI code page would turn them into '?' or another letter).
TEST(WindowsLoader, NonAsciiFileNamesGiveTheSameTextsAsOnLinux) {
    TempDir dir;
    struct Case {
        const char* name;
        bool present;
    };
    const Case cases[] = {
        {"файл.hex", true},
        {"héllo.hex", true},
        {"例え Ω.hex", true},
        {"nicht-da-ü.hex", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        if (c.present) {
            // A file with a bad line: the reader names the file on standard output as well.
            CopyFile(std::string(Z417_CLI_DATA) + "/bad_line.hex", path);
        }
        const LoaderRun onWindows = RunLoader({"--dry-run", path});
        const LoaderRun onLinux = RunLinuxLoader({"--dry-run", path});
        EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.err;
        EXPECT_EQ(onWindows.status, 1) << onWindows.err;
        EXPECT_EQ(WithoutCarriageReturns(onWindows.out), onLinux.out);
        EXPECT_EQ(onWindows.err, onLinux.err);
        EXPECT_TRUE(Contains(onWindows.err, "'" + path + "'")) << onWindows.err;
        EXPECT_EQ(Contains(onWindows.out, "Error: '" + path + "', line: 2"), c.present)
            << onWindows.out;
    }
}

// A download from a file with a non-ASCII name by an operator with one: both are recorded as
// the Linux build records them, the file's absolute path ending in the same name.
TEST(WindowsLoader, NonAsciiOperatorAndFileAreRecordedAsOnLinux) {
    TempDir dir;
    const std::string file = dir.File("programme élève.hex");
    CopyFile(kOneByte, file);
    const std::string operatorName = "José Ñúñez-Łódź";
    BoardOnComPort windowsBoard({"--once"});
    BoardOnComPort linuxBoard({"--once"});
    const LoaderRun onWindows =
        RunLoader({"-p", windowsBoard.Port(), "--report", dir.File("windows.jsonl"), "--operator",
                   operatorName, file});
    const LoaderRun onLinux =
        RunLinuxLoader({"-p", linuxBoard.Device(), "--report", dir.File("linux.jsonl"),
                        "--operator", operatorName, file});
    ASSERT_EQ(onWindows.status, 0) << onWindows.err;
    ASSERT_EQ(onLinux.status, 0) << onLinux.err;
    EXPECT_EQ(WithoutCarriageReturns(onWindows.out), onLinux.out);

    const Bytes windowsBytes = hexfixture::ReadBytes(dir.File("windows.jsonl"));
    const Bytes linuxBytes = hexfixture::ReadBytes(dir.File("linux.jsonl"));
    const std::string windowsRecord(windowsBytes.begin(), windowsBytes.end());
    const std::string linuxRecord(linuxBytes.begin(), linuxBytes.end());
    EXPECT_EQ(JsonField(windowsRecord, "operator"), JsonField(linuxRecord, "operator"));
    EXPECT_EQ(JsonField(windowsRecord, "operator"), operatorName) << windowsRecord;
    EXPECT_EQ(JsonField(windowsRecord, "file"), JsonField(linuxRecord, "file"));
    EXPECT_EQ(JsonField(windowsRecord, "file"), file) << windowsRecord;
    // Windows spells the absolute path its own way (Z:\\tmp\\...), the name is the same.
    EXPECT_TRUE(JsonField(windowsRecord, "file_path").ends_with("\\\\programme élève.hex"))
        << windowsRecord;
    EXPECT_EQ(JsonField(windowsRecord, "sha256"), JsonField(linuxRecord, "sha256"));
}

// --after on Windows as on Linux: the download goes through, the port is asked to keep DTR and
// RTS at close, and -v and the board's record name the choice. (Wine refuses modem-line requests
// on a pseudo-terminal, so the levels themselves show only on a real adapter.)
TEST(WindowsLoader, AfterIsTakenAndNamedAsOnLinux) {
    const struct {
        const char* after;
        bool kept;            // the trace says the lines were kept at close
        const char* verbose;  // the -v line of the reset
        const char* record;   // the record's reset field
    } cases[] = {
        {"hangup", false, "Reset: none (built-in default), after: hangup (option)\n", "none"},
        {"leave", true, "Reset: none (built-in default), after: leave (option)\n",
         "none, after: leave"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        TempDir dir;
        BoardOnComPort windowsBoard({"--once"});
        BoardOnComPort linuxBoard({"--once"});
        const LoaderRun onWindows = RunLoader({"-v", "-p", windowsBoard.Port(), "--after", c.after,
                                               "--report", dir.File("windows.jsonl"), kOneByte});
        const LoaderRun onLinux =
            RunLinuxLoader({"-v", "-p", linuxBoard.Device(), "--after", c.after, "--report",
                            dir.File("linux.jsonl"), kOneByte});
        ASSERT_EQ(onWindows.status, 0) << onWindows.err;
        ASSERT_EQ(onLinux.status, 0) << onLinux.err;
        for (const LoaderRun* run : {&onWindows, &onLinux}) {
            EXPECT_TRUE(Contains(run->err, c.verbose)) << run->err;
            EXPECT_EQ(Contains(run->err, "DTR and RTS kept at close"), c.kept) << run->err;
        }
        const Bytes windowsBytes = hexfixture::ReadBytes(dir.File("windows.jsonl"));
        const Bytes linuxBytes = hexfixture::ReadBytes(dir.File("linux.jsonl"));
        const std::string windowsRecord(windowsBytes.begin(), windowsBytes.end());
        const std::string linuxRecord(linuxBytes.begin(), linuxBytes.end());
        EXPECT_EQ(JsonField(windowsRecord, "reset"), c.record) << windowsRecord;
        EXPECT_EQ(JsonField(linuxRecord, "reset"), c.record) << linuxRecord;
    }
}

// --help lists what works on Windows: no station, and the profile as the command line's own.
TEST(WindowsLoader, HelpListsOnlyWhatWorksOnWindows) {
    const LoaderRun onWindows = RunLoader({"--help"});
    const LoaderRun onLinux = RunLinuxLoader({"--help"});
    ASSERT_EQ(onWindows.status, 0) << onWindows.err;
    ASSERT_EQ(onLinux.status, 0) << onLinux.err;
    struct Case {
        const char* text;
        bool windowsHas;
        bool linuxHas;
    };
    const Case cases[] = {
        {"--wait", false, true},
        {"--retry-after", false, true},
        {"the desktop program's settings", false, true},
        {"%APPDATA%\\z417-loader.INI", true, false},
        {"--report", true, true},
        {"--monitor", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Contains(onWindows.out, c.text), c.windowsHas) << onWindows.out;
        EXPECT_EQ(Contains(onLinux.out, c.text), c.linuxHas) << onLinux.out;
    }
}

// The program carries the project's version where Windows looks for it, and the manifest that
// makes its code page UTF-8; the zip beside it is named with the same version.
TEST(WindowsLoader, ProgramAndZipCarryTheProjectsVersion) {
    const childprocess::Result resources = childprocess::Run(
        {Z417_MINGW_WINDRES, "-i", Z417_WINDOWS_LOADER, "-O", "rc"}, {}, std::chrono::seconds(30));
    ASSERT_EQ(resources.status, 0) << resources.err;
    std::string version = Z417_VERSION;
    std::string numbers = version;
    for (std::size_t dot = numbers.find('.'); dot != std::string::npos;
         dot = numbers.find('.', dot)) {
        numbers.replace(dot, 1, ", ");
    }
    EXPECT_TRUE(Contains(resources.out, "FILEVERSION " + numbers + ", 0")) << resources.out;
    EXPECT_TRUE(Contains(resources.out, "PRODUCTVERSION " + numbers + ", 0")) << resources.out;
    EXPECT_TRUE(Contains(resources.out, "VALUE \"FileVersion\", \"" + version + "\""))
        << resources.out;
    EXPECT_TRUE(Contains(resources.out, "VALUE \"OriginalFilename\", \"z417-load.exe\""))
        << resources.out;
    EXPECT_TRUE(Contains(resources.out, "UTF-8</activeCodePage>")) << resources.out;
    const LoaderRun run = RunLoader({"--version"});
    EXPECT_EQ(run.out, "z417-load " + version + "\r\n");
    const fs::path zip =
        fs::path(Z417_WINDOWS_LOADER).parent_path() / ("z417-load-" + version + "-windows-x64.zip");
    EXPECT_TRUE(fs::is_regular_file(zip)) << zip;
}

// A console's keys go to the board in UTF-8, as a terminal on Linux sends them: Wine makes the
// pseudo-terminal the program runs on its console, and é typed there reaches the hello example,
// which echoes it (the console's own code page would send one byte of its own instead).
TEST(WindowsLoader, MonitorSendsTheConsolesKeysInUtf8) {
    BoardOnComPort board({"--run"});
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    childprocess::Options options = WineOptions([&] {
        ::setsid();
        const int terminal = ::open(slave.c_str(), O_RDWR);
        ::ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(terminal, fd);
        }
    });
    // The terminal's bytes are UTF-8 for Wine's console.
    options.environment.push_back({"LC_ALL", "C.UTF-8"});
    childprocess::Running loader(
        WindowsLoader({"-p", board.Port(), "-b", "19200", "--monitor", "--monitor-baud", "9600",
                       "--expect", "\xC3\xA9", "--timeout", "20", Example("hello.hex")}),
        options);
    ASSERT_TRUE(loader.Started());
    // What the console shows, until text has come or 20 s have passed.
    std::string shown;
    const auto readUntil = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Contains(ConsoleText(shown), text) && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master, POLLIN, 0};
            char buffer[4096];
            if (::poll(&ready, 1, 200) > 0) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                shown.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return Contains(ConsoleText(shown), text);
    };
    ASSERT_TRUE(readUntil("it comes back.")) << shown;
    ASSERT_EQ(::write(master, "\xC3\xA9\r", 3), 3);
    // The echo, as the monitor shows bytes other than ASCII, and the end --expect makes.
    EXPECT_TRUE(readUntil("\\xC3\\xA9")) << shown;
    EXPECT_EQ(loader.WaitForExit(20000), 0) << shown;
    ::close(master);
}

}  // namespace
