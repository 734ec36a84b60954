#include "sim/ucsim_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

namespace {

// s51 runs a "step" after the rest of its command line, in its main loop, and ends the step's
// report with this line.
constexpr const char* kReportEnd = "\nHost usage:";
constexpr double kSliceSeconds = 0.1;        // simulated time per slice
constexpr double kInputSliceSeconds = 0.02;  // while host bytes wait: s51 is slower then
constexpr std::uint64_t kMinInstructions = 100;
constexpr std::uint64_t kMaxInstructions = 2'000'000;
constexpr int kClocksPerInstruction = 18;  // a first guess: 1.5 machine cycles of 12 clocks
constexpr std::size_t kHexRecordBytes = 16;
constexpr std::uint64_t kBitsPerFrame = 10;
constexpr std::uint64_t kSlowestBaud = 1200;
// The processor model: a 12-clock 8051 whose serial port in modes 1 and 3 is clocked by timer 1's
// overflows divided by 32 (16 with SMOD), as programs for the board compute their reload values.
// Left to its default, s51 models a member with timer 2 that clocks the serial port twice as
// fast from the same reload value, so a program set for 9600 baud talks at 19200.
constexpr const char* kProcessorType = "C51";
// The descriptors s51 finds its serial input and output on.
constexpr int kChildSerialIn = 3;
constexpr int kChildSerialOut = 4;
constexpr int kChildFdFloor = 10;

bool MakePipe(CUniqueFd& readEnd, CUniqueFd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = CUniqueFd(ends[0]);
    writeEnd = CUniqueFd(ends[1]);
    return true;
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

CUcsimRunner::CUcsimRunner(std::string executable, std::uint32_t xtalHz)
    : m_executable(std::move(executable)), m_xtalHz(xtalHz) {}

CUcsimRunner::~CUcsimRunner() {
    Stop();
}

std::optional<std::string> CUcsimRunner::FindOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? std::optional<std::string>(name) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool CUcsimRunner::Fail(const std::string& what) {
    m_error = what;
    Stop();
    return false;
}

std::string CUcsimRunner::HexText(const std::vector<std::uint8_t>& image) {
    std::string text;
    text.reserve(image.size() / kHexRecordBytes * 44 + 16);
    char field[8];
    for (std::size_t address = 0; address < image.size() && address < 0x10000;
         address += kHexRecordBytes) {
        const std::size_t count = std::min(kHexRecordBytes, image.size() - address);
        unsigned sum = static_cast<unsigned>(count) + static_cast<unsigned>(address >> 8) +
                       static_cast<unsigned>(address & 0xFF);
        std::snprintf(field, sizeof field, ":%02X", static_cast<unsigned>(count));
        text += field;
        std::snprintf(field, sizeof field, "%04X00", static_cast<unsigned>(address));
        text += field;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X", image[address + i]);
            text += field;
            sum += image[address + i];
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    text += ":00000001FF\n";
    return text;
}

bool CUcsimRunner::Start(const std::vector<std::uint8_t>& image, Nanoseconds now) {
    Stop();
    m_error.clear();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/z417-sim-program-XXXXXX.hex";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
        return Fail("cannot create the program file: " + std::string(std::strerror(errno)));
    }
    CUniqueFd file(fd);
    m_hexPath = pattern;
    const std::string text = HexText(image);
    if (write(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        !file.Close()) {
        return Fail("cannot write the program file " + m_hexPath);
    }
    if (!Spawn(m_hexPath)) {
        return false;
    }
    m_replies.clear();
    m_awaitingReply = false;
    m_checkOften = false;
    m_receiverPaced = false;
    m_ticks = 0;
    m_inputOwedTicks = 0;
    m_instructions = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(kSliceSeconds * m_xtalHz / kClocksPerInstruction),
        kMinInstructions, kMaxInstructions);
    m_started = now;
    SendSlice();
    return true;
}

bool CUcsimRunner::Spawn(const std::string& hexPath) {
    CUniqueFd consoleInRead, consoleOutWrite, serialInRead, serialOutWrite;
    if (!MakePipe(consoleInRead, m_consoleIn) || !MakePipe(m_consoleOut, consoleOutWrite) ||
        !MakePipe(serialInRead, m_serialIn) || !MakePipe(m_serialOut, serialOutWrite)) {
        return Fail("cannot create pipes for s51: " + std::string(std::strerror(errno)));
    }
    if (!SetNonBlocking(m_consoleOut.Get()) || !SetNonBlocking(m_serialOut.Get()) ||
        !SetNonBlocking(m_serialIn.Get())) {
        return Fail("cannot set up the pipes for s51: " + std::string(std::strerror(errno)));
    }
    const std::string xtal = std::to_string(m_xtalHz);
    const std::string serial = "in=/dev/fd/" + std::to_string(kChildSerialIn) + ",out=/dev/fd/" +
                               std::to_string(kChildSerialOut);
    std::vector<std::string> arguments{m_executable, "-b", "-t",   kProcessorType, "-X",
                                       xtal,         "-S", serial, hexPath};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        return Fail("cannot start s51: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // Lift the sources above the target numbers first, so no dup2 overwrites one.
        const int sources[] = {consoleInRead.Get(), consoleOutWrite.Get(), serialInRead.Get(),
                               serialOutWrite.Get()};
        int lifted[4];
        for (int i = 0; i < 4; ++i) {
            lifted[i] = fcntl(sources[i], F_DUPFD, kChildFdFloor);
            if (lifted[i] < 0) {
                _exit(127);
            }
        }
        if (dup2(lifted[0], STDIN_FILENO) < 0 || dup2(lifted[1], STDOUT_FILENO) < 0 ||
            dup2(lifted[1], STDERR_FILENO) < 0 || dup2(lifted[2], kChildSerialIn) < 0 ||
            dup2(lifted[3], kChildSerialOut) < 0) {
            _exit(127);
        }
        for (int fd : lifted) {
            close(fd);
        }
        execv(m_executable.c_str(), argv.data());
        _exit(127);
    }
    m_pid = pid;
    return true;
}

void CUcsimRunner::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    m_consoleIn = CUniqueFd();
    m_consoleOut = CUniqueFd();
    m_serialIn = CUniqueFd();
    m_serialOut = CUniqueFd();
    if (!m_hexPath.empty()) {
        unlink(m_hexPath.c_str());
        m_hexPath.clear();
    }
    m_awaitingReply = false;
}

std::optional<CUcsimRunner::Nanoseconds> CUcsimRunner::NextSliceDue() const {
    if (m_pid <= 0 || m_awaitingReply) {
        return std::nullopt;
    }
    // The next slice starts when the wall clock has reached the simulated clock.
    const auto simulated = Nanoseconds(static_cast<std::int64_t>(
        static_cast<long double>(m_ticks) * 1e9L / static_cast<long double>(m_xtalHz)));
    return m_started + simulated;
}

void CUcsimRunner::Tick(Nanoseconds now) {
    const auto due = NextSliceDue();
    if (due && now >= *due) {
        SendSlice();
    }
}

bool CUcsimRunner::InputWaiting() const {
    int waiting = 0;
    return m_serialIn.Valid() && ioctl(m_serialIn.Get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void CUcsimRunner::SendSlice() {
    // P1 is read first, so its reply is the first line that holds a bare hexadecimal number:
    // the port as the previous slice left it.
    std::string line = "expr /x P1;";
    if (!m_receiverPaced) {
        // s51's receiver takes the next byte off its input only once the program has read the
        // one before out of SBUF: see the class comment.
        line += "expr uart0_flowctrl=1;";
    }
    const bool input = InputWaiting() || m_inputOwedTicks > 0;
    if (input != m_checkOften) {
        line += input ? "expr uart0_check_often=1;" : "expr uart0_check_often=0;";
        m_checkOften = input;
    }
    std::uint64_t instructions = m_instructions;
    if (input) {
        // A shorter slice, so that the slower simulation still answers in good time.
        constexpr auto kInputShare = static_cast<std::uint64_t>(kSliceSeconds / kInputSliceSeconds);
        instructions = std::max(kMinInstructions, m_instructions / kInputShare);
    }
    line += "step " + std::to_string(instructions) + '\n';
    if (write(m_consoleIn.Get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        m_error = "cannot reach s51: " + std::string(std::strerror(errno));
        return;
    }
    m_sliceInstructions = instructions;
    m_awaitingReply = true;
    m_receiverPaced = true;
}

CUcsimRunner::Reply CUcsimRunner::ParseReply(const std::string& text) {
    Reply reply;
    static const std::regex simulated(R"(Simulated (\d+) ticks)");
    static const std::regex stopLine(R"(Stop at 0x[0-9a-fA-F]+: \(\d+\) ([^\n]*))");
    std::smatch match;
    if (std::regex_search(text, match, simulated)) {
        reply.ticks = std::stoull(match[1].str());
    }
    if (std::regex_search(text, match, stopLine)) {
        const std::string reason = match[1].str();
        if (reason.rfind("stepped", 0) != 0) {
            reply.stop = reason;
        }
    }
    // The port's value is the reply to "expr /x P1": the first line that is a bare hexadecimal
    // byte (the echo of the command line, the messages and the register dump are not).
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        unsigned value = 0;
        char extra = 0;
        if (!line.empty() && line.size() <= 2 &&
            std::sscanf(line.c_str(), "%x%c", &value, &extra) == 1) {
            reply.p1 = static_cast<std::uint8_t>(value);
            break;
        }
    }
    return reply;
}

bool CUcsimRunner::OnConsoleReadable(std::vector<PortSample>& samples) {
    char buffer[8192];
    while (true) {
        const ssize_t count = read(m_consoleOut.Get(), buffer, sizeof buffer);
        if (count > 0) {
            m_replies.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            return Fail("s51 ended");
        }
        if (errno == EINTR) {
            continue;
        }
        break;  // nothing more for now
    }
    while (true) {
        const auto report = m_replies.find(kReportEnd);
        if (report == std::string::npos) {
            break;
        }
        const auto end = m_replies.find('\n', report + 1);
        if (end == std::string::npos) {
            break;
        }
        const std::string text = m_replies.substr(0, end + 1);
        m_replies.erase(0, end + 1);
        m_awaitingReply = false;
        const Reply reply = ParseReply(text);
        if (reply.p1) {
            samples.push_back({SimulatedSeconds(), *reply.p1});
        }
        if (reply.stop) {
            return Fail("the program stopped: " + *reply.stop);
        }
        if (reply.ticks > 0 && !m_checkOften) {
            // Tune the slice to its simulated length from what this one took.
            const long double perInstruction = static_cast<long double>(reply.ticks) /
                                               static_cast<long double>(m_sliceInstructions);
            m_instructions = std::clamp<std::uint64_t>(
                static_cast<std::uint64_t>(kSliceSeconds * m_xtalHz / perInstruction),
                kMinInstructions, kMaxInstructions);
        }
        if (m_checkOften) {
            m_inputOwedTicks -= std::min(m_inputOwedTicks, reply.ticks);
        }
        m_ticks += reply.ticks;
    }
    return true;
}

std::vector<std::uint8_t> CUcsimRunner::ReadOutput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    while (m_serialOut.Valid()) {
        const ssize_t count = read(m_serialOut.Get(), buffer, sizeof buffer);
        if (count > 0) {
            bytes.insert(bytes.end(), buffer, buffer + count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    return bytes;
}

bool CUcsimRunner::SendToProgram(const std::uint8_t* bytes, std::size_t count) {
    if (!m_serialIn.Valid()) {
        return false;
    }
    const ssize_t written = write(m_serialIn.Get(), bytes, count);
    // s51 takes the bytes off the pipe into a buffer of its own at once, so an empty pipe does
    // not mean the program has received them: keep the UART looking for input for as many
    // slices as the bytes would take at 1200 baud, slower than any program is expected to talk.
    const std::uint64_t perByte =
        static_cast<std::uint64_t>(m_xtalHz) * kBitsPerFrame / kSlowestBaud;
    m_inputOwedTicks += perByte * count;
    return written == static_cast<ssize_t>(count);
}

double CUcsimRunner::SimulatedSeconds() const {
    return static_cast<double>(m_ticks) / static_cast<double>(m_xtalHz);
}
