#include "sim/simulator.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/pseudo_terminal.h"
#include "download/protocol.h"
#include "serial/simulated_boards.h"

namespace {

using Nanoseconds = CBootTarget::Nanoseconds;

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::size_t kReadChunk = 4096;
// How long the board waits for the host to take its last reply before it closes the line.
constexpr Nanoseconds kReplyPickUpLimit = std::chrono::seconds(1);
constexpr Nanoseconds kReplyPickUpPoll = std::chrono::milliseconds(1);
// An empty receive queue this long after the reply counts as the host having read it.
constexpr Nanoseconds kReplyHandOverSettle = std::chrono::milliseconds(250);
// After its one dialogue (--once) the board stays until the host has closed the line, or until
// nothing has come from the host and nothing gone to it for this long: well past the longest a
// loader waits after its last copy of the final header for a reply it may still be owed (three
// reply times), so a loader still in the dialogue never finds the line gone under its read.
constexpr Nanoseconds kHostDoneQuiet = std::chrono::seconds(1);

constexpr Nanoseconds kWatchBeforeDeadline = std::chrono::microseconds(300);
// A late reply due within this is waited for to the microsecond rather than polled for.
constexpr Nanoseconds kLateReplyAhead = std::chrono::milliseconds(2);

volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_resetSignal = 0;

// Every way the board is told to end runs its normal end, which stops s51 and removes the
// program file it gave s51: each signal whose default would end the board without it.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR2, SIGALRM};
// A reset from outside, for a reset command such as `kill -USR1 PID`.
constexpr int kResetSignal = SIGUSR1;

void OnStopSignal(int signal) {
    g_stopSignal = signal;
}

void OnResetSignal(int) {
    g_resetSignal = 1;
}

Nanoseconds Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanoseconds(static_cast<std::int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec);
}

timespec ToTimespec(Nanoseconds time) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(time.count() / kNanosecondsPerSecond);
    ts.tv_nsec = static_cast<long>(time.count() % kNanosecondsPerSecond);
    return ts;
}

// Sleeps to an absolute deadline, so that the pacing never accumulates the sleeps' overshoot.
void SleepUntil(Nanoseconds deadline) {
    const timespec ts = ToTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// A wake-up from sleep comes late by a scheduling delay, which would add to every block of a
// paced download: sleep to shortly before the deadline and watch the clock for the rest. The
// host is waiting for the reply meanwhile, so the watching takes no time from it.
void WaitUntil(Nanoseconds deadline) {
    SleepUntil(deadline - kWatchBeforeDeadline);
    while (Now() < deadline) {
    }
}

const char* EventName(CBootTarget::EEvent event) {
    switch (event) {
        case CBootTarget::EEvent::kNone:
            return "";
        case CBootTarget::EEvent::kSync:
            return "sync byte";
        case CBootTarget::EEvent::kHeaderAccepted:
            return "header block accepted";
        case CBootTarget::EEvent::kDataAccepted:
            return "data block accepted";
        case CBootTarget::EEvent::kFinalAccepted:
            return "final header accepted";
        case CBootTarget::EEvent::kIgnoredByFault:
            return "block left unanswered (fault option)";
        case CBootTarget::EEvent::kRefusedByFault:
            return "block refused (fault option)";
        case CBootTarget::EEvent::kDataWithoutHeader:
            return "data block after a refused header, refused";
        case CBootTarget::EEvent::kBadChecksum:
            return "block with a wrong checksum";
        case CBootTarget::EEvent::kBadHeaderLength:
            return "header announcing an impossible data block length";
        case CBootTarget::EEvent::kUnexpectedByte:
            return "byte that starts no block, skipping to the next pause";
        case CBootTarget::EEvent::kHangUp:
            return "hanging up";
    }
    return "";
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    return !file.fail();
}

}  // namespace

CSimulator::CSimulator(Options options)
    : m_options(std::move(options)),
      m_target(m_options.target),
      m_resetInput(m_options.resetWiring),
      m_output(STDOUT_FILENO),
      m_program(m_options.s51Path, m_options.xtalHz),
      m_portReport(m_options.verbose) {
    if (m_options.baudRate && *m_options.baudRate > 0) {
        m_byteTime = Nanoseconds(kBitsPerByte * kNanosecondsPerSecond / *m_options.baudRate);
    }
}

void CSimulator::Note(const std::string& text) {
    std::cerr << "z417-sim: " << text << std::endl;
}

void CSimulator::FileFailed(const std::string& what) {
    Note("cannot write " + what + "; the board goes on and ends with status 1");
    m_fileFailed = true;
}

int CSimulator::Run() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = OnResetSignal;
    sigaction(kResetSignal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Paced replies leave their sleep at the deadline rather than up to 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int status = Serve();
    // Every way out of Serve ends here; a board killed outright leaves its entry, which the
    // port lists find stale by its process id.
    m_registration.Remove();
    if (status == 0 && m_fileFailed) {
        status = 1;
    }
    m_output.Flush();
    if (const std::uint64_t dropped = m_output.Finish(); dropped > 0) {
        Note(std::to_string(dropped) +
             " lines of standard output dropped: nothing read them while the board ran");
    }
    return status;
}

bool CSimulator::OpenLine() {
    const bool raw = !m_options.echoingLine;
    if (m_options.ttyPath.empty() ? !m_line.OpenPseudoTerminal(raw)
                                  : !m_line.OpenTty(m_options.ttyPath, raw)) {
        Note((m_options.ttyPath.empty() ? "cannot create a pseudo-terminal: " : "") +
             m_line.Error());
        return false;
    }
    if (!m_options.capturePath.empty()) {
        m_capture.open(m_options.capturePath, std::ios::binary | std::ios::trunc);
        if (!m_capture) {
            Note("cannot write the capture file " + m_options.capturePath);
            return false;
        }
    }
    if (!m_options.resetFifoPath.empty() && !m_resetInput.Open(m_options.resetFifoPath)) {
        Note(m_resetInput.Error());
        return false;
    }
    // The host's opening stands for DTR rising only on the board's own pseudo-terminal, and only
    // while no reset input tells the real lines. The watch also tells when the host has closed
    // the line, which ends a single run. It starts before the device is named, so that no
    // opening by the host is missed.
    m_openResets = m_options.openReset && m_options.resetFifoPath.empty();
    if (m_line.OwnPseudoTerminal() && !m_openWatch.Start(m_line.DevicePath()) && m_openResets) {
        Note("cannot see the host open the line (" + m_openWatch.Error() +
             "); only the sync byte and SIGUSR1 reset the board");
    }
    // The stray bytes wait in the line before the device is named: a host that opens it at once
    // finds them there, not arriving while it empties its receive queue.
    if (!m_options.strayBytes.empty()) {
        const auto written =
            write(m_line.Fd(), m_options.strayBytes.data(), m_options.strayBytes.size());
        if (written != static_cast<ssize_t>(m_options.strayBytes.size())) {
            Note("cannot queue the stray bytes");
        }
    }
    // Registered before it is named, so that a port list made once the name is out shows it.
    if (m_line.OwnPseudoTerminal() &&
        !m_registration.Register(CSimulatedBoards::Directory(), m_line.DevicePath())) {
        Note("the loaders' port lists will not show this board: " + m_registration.Error());
    }
    m_output.Line(m_line.DevicePath());
    return true;
}

// The stop and reset signals stay blocked except while waiting for the line, so none is missed
// between a check and the wait. Returns the mask to wait with.
sigset_t CSimulator::BlockSignals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : kStopSignals) {
        sigaddset(&handled, signal);
    }
    sigaddset(&handled, kResetSignal);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &handled, &waitMask);
    for (const int signal : kStopSignals) {
        sigdelset(&waitMask, signal);
    }
    sigdelset(&waitMask, kResetSignal);
    return waitMask;
}

int CSimulator::Serve() {
    if (!OpenLine()) {
        return 1;
    }
    const sigset_t waitMask = BlockSignals();
    m_idleTime = Nanoseconds(
        static_cast<std::int64_t>(m_options.idleTimeoutSeconds * kNanosecondsPerSecond));
    m_idleDeadline = Now() + m_idleTime;
    EStep step = EStep::kGoOn;
    while (step == EStep::kGoOn && !HostDone(Now()) && !m_hungUp && g_stopSignal == 0) {
        step = Step(waitMask);
    }
    if (step == EStep::kFailed) {
        return 1;
    }
    StopProgram("the board ends");
    FlushCapture();
    if (m_done) {
        SendDueReplies(true);
        if (!HostClosedLine()) {
            WaitForHostToRead();
        }
    }
    return 0;
}

bool CSimulator::HostClosedLine() const {
    return m_openWatch.Fd() >= 0 && !m_openWatch.HostHasLineOpen();
}

bool CSimulator::HostDone(Nanoseconds now) const {
    return m_done && m_lateReplies.empty() &&
           (HostClosedLine() || now - m_lastTraffic >= kHostDoneQuiet);
}

std::optional<CSimulator::Nanoseconds> CSimulator::WakeTime(Nanoseconds now, bool& idleOver) {
    std::optional<Nanoseconds> wake;
    if (!m_lateReplies.empty()) {
        // A reply still to go out keeps the board from being idle.
        m_idleDeadline = std::max(m_idleDeadline, m_lateReplies.back().due + m_idleTime);
    }
    if (m_program.Running()) {
        // A board running a program is busy, not idle.
        m_idleDeadline = now + m_idleTime;
        wake = m_program.NextSliceDue();
    } else if (m_options.idleTimeoutSeconds > 0) {
        if (m_idleDeadline <= now) {
            idleOver = true;
            return std::nullopt;
        }
        wake = m_idleDeadline;
    }
    if (!m_lateReplies.empty()) {
        wake = wake ? std::min(*wake, m_lateReplies.front().due) : m_lateReplies.front().due;
    }
    if (m_done) {
        const Nanoseconds quietEnd = m_lastTraffic + kHostDoneQuiet;
        wake = wake ? std::min(*wake, quietEnd) : quietEnd;
    }
    return wake;
}

CSimulator::EStep CSimulator::Step(const sigset_t& waitMask) {
    const bool running = m_program.Running();
    const Nanoseconds now = Now();
    bool idleOver = false;
    const std::optional<Nanoseconds> wake = WakeTime(now, idleOver);
    if (idleOver) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", m_options.idleTimeoutSeconds);
        Note(std::string("nothing arrived for ") + seconds + " s, ending");
        return EStep::kEnd;
    }
    timespec timeout{};
    if (wake) {
        timeout = ToTimespec(std::max(Nanoseconds(0), *wake - now));
    }
    pollfd fds[kPollCount] = {{m_line.Fd(), POLLIN, 0},
                              {running ? m_program.ConsoleFd() : -1, POLLIN, 0},
                              {running ? m_program.OutputFd() : -1, POLLIN, 0},
                              {m_openWatch.Fd(), POLLIN, 0},
                              {m_output.Waiting() ? m_output.Fd() : -1, POLLOUT, 0},
                              {m_resetInput.Fd(), POLLIN, 0}};
    const int ready = ppoll(fds, kPollCount, wake ? &timeout : nullptr, &waitMask);
    if (g_stopSignal != 0) {
        if (m_options.verbose) {
            Note("stopped by signal " + std::to_string(g_stopSignal));
        }
        return EStep::kEnd;
    }
    if (g_resetSignal != 0) {
        g_resetSignal = 0;
        Reset("reset signal");
    }
    if (ready < 0) {
        if (errno == EINTR) {
            return EStep::kGoOn;
        }
        Note(std::string("waiting for the line failed: ") + std::strerror(errno));
        return EStep::kFailed;
    }
    // Whether or not the FIFO woke the board: a change written before the line's bytes is
    // taken before them.
    FollowResetInput();
    SendDueReplies(false);
    if (fds[kPollOutput].revents != 0) {
        m_output.Flush();
    }
    // An opening is taken before the bytes on the line: the host opens before it writes, so a
    // sync byte that came with the opening meets the board already reset.
    if ((fds[kPollOpenWatch].revents != 0 || fds[kPollLine].revents != 0) &&
        m_openWatch.TakeFirstOpening() && m_openResets) {
        Reset("the host opened the line");
    }
    if (m_program.Running()) {
        ServeProgram(fds[kPollConsole].revents, fds[kPollProgramOutput].revents);
    }
    return fds[kPollLine].revents != 0 ? ReadLine() : EStep::kGoOn;
}

CSimulator::EStep CSimulator::ReadLine() {
    std::uint8_t buffer[kReadChunk];
    const ssize_t count = read(m_line.Fd(), buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return EStep::kGoOn;
    }
    if (count <= 0 && m_done) {
        // The host's end went away after the one dialogue of a single run: the run is over.
        return EStep::kEnd;
    }
    if (count <= 0) {
        Note(std::string("the line failed: ") + (count < 0 ? std::strerror(errno) : "end of file"));
        return EStep::kFailed;
    }
    const Nanoseconds readTime = Now();
    m_idleDeadline = readTime + m_idleTime;
    m_lastTraffic = readTime;
    if (m_resetInput.InReset()) {
        // A board held in reset runs nothing that could take the bytes.
        m_captured.insert(m_captured.end(), buffer, buffer + count);
        FlushCapture();
        if (m_options.verbose) {
            Note(std::to_string(count) + " bytes arrived while the board is held in reset");
        }
        return EStep::kGoOn;
    }
    ProcessChunk(buffer, static_cast<std::size_t>(count), readTime);
    return EStep::kGoOn;
}

bool CSimulator::ProcessChunk(const std::uint8_t* bytes, std::size_t count, Nanoseconds readTime) {
    for (std::size_t i = 0; i < count; ++i) {
        if (m_done) {
            // After the one dialogue of a single run the bootstrap loader has handed over and
            // answers nothing, a resent final header included; the bytes are still the host's.
            m_captured.insert(m_captured.end(), bytes + i, bytes + count);
            if (m_options.verbose) {
                Note(std::to_string(count - i) + " bytes after the dialogue, left unanswered");
            }
            break;
        }
        if (m_program.Running()) {
            if (bytes[i] != kSyncByte) {
                // The program's receiver takes the byte, at the program's own baud rate.
                m_captured.push_back(bytes[i]);
                if (!m_program.SendToProgram(&bytes[i], 1) && m_options.verbose) {
                    Note("the program's receiver is full: byte dropped");
                }
                continue;
            }
            // A sync byte while the program runs: the user pressed reset.
            StopProgram("reset");
        }
        // On a paced line each byte needs its own time after the one before it.
        const Nanoseconds arrival =
            m_byteTime.count() > 0 ? std::max(m_lastArrival, readTime) + m_byteTime : readTime;
        m_lastArrival = arrival;
        m_captured.push_back(bytes[i]);
        const CBootTarget::Reaction reaction = m_target.Receive(bytes[i], arrival);

        if (m_options.verbose &&
            (reaction.event != CBootTarget::EEvent::kNone || reaction.discarded > 0)) {
            std::string text;
            if (reaction.discarded > 0) {
                text = "pause: dropped " + std::to_string(reaction.discarded) +
                       " bytes of a partial block; ";
            }
            text += EventName(reaction.event);
            if (reaction.block > 0) {
                text += " (block " + std::to_string(reaction.block) + ", copy " +
                        std::to_string(reaction.copy) + ")";
            }
            text += reaction.reply ? " -> " + Hex(*reaction.reply, 2) : " -> (silence)";
            if (reaction.reply && reaction.delay.count() > 0) {
                text += " " + std::to_string(reaction.delay.count() / 1'000'000) + " ms late";
            }
            Note(text);
        }
        if (reaction.event == CBootTarget::EEvent::kFinalAccepted) {
            FlushCapture();
            CompleteDialogue();
        }
        if (reaction.reply) {
            FlushCapture();
            const bool extra = reaction.event == CBootTarget::EEvent::kSync && m_options.syncExtra;
            SendReply(*reaction.reply, arrival, reaction.delay,
                      extra ? m_options.syncExtra : std::nullopt);
        }
        if (reaction.hangUp) {
            FlushCapture();
            SendDueReplies(true);
            if (reaction.reply) {
                WaitForHostToRead();
            }
            m_line.Close();
            Note("line closed after " + std::to_string(m_target.AcceptedBlocks()) +
                 " accepted blocks");
            m_hungUp = true;
            return false;
        }
    }
    FlushCapture();
    return true;
}

void CSimulator::FollowResetInput() {
    if (m_resetInput.Fd() < 0) {
        return;
    }
    using EKind = CResetFollower::Event::EKind;
    for (const CResetFollower::Event& event : m_resetInput.Take()) {
        const std::string line = "'" + event.text + "'";
        switch (event.kind) {
            case EKind::kEnterReset:
                Reset(line + ": held in reset");
                break;
            case EKind::kLeaveReset:
                if (m_options.verbose) {
                    Note(line + ": out of reset, the bootstrap loader waits for the sync byte");
                }
                break;
            case EKind::kOtherLine:
                if (m_options.verbose) {
                    Note(line + ": not the reset line");
                }
                break;
            case EKind::kNotALineChange:
                Note("reset FIFO: " + line +
                     " is no line change (dtr 1, dtr 0, rts 1 or rts 0), ignored");
                break;
        }
    }
}

void CSimulator::SendReply(std::uint8_t reply, Nanoseconds arrival, Nanoseconds delay,
                           std::optional<std::uint8_t> then) {
    const bool queued = !m_lateReplies.empty() || delay.count() > 0;
    if (then && (queued || m_byteTime.count() > 0)) {
        // Late or paced: each byte takes its own time on the line, one after the other.
        SendReply(reply, arrival, delay);
        SendReply(*then, arrival, delay);
        return;
    }
    Nanoseconds ready = arrival + delay;
    // The board answers in order: a reply never overtakes one that waits to go out.
    if (!m_lateReplies.empty()) {
        ready = std::max(ready, m_lateReplies.back().due);
    }
    Nanoseconds due = ready;
    if (m_byteTime.count() > 0) {
        // The reply's last bit is in at the host one byte time after it is ready to go.
        due = std::max(ready, m_replyLineFree) + m_byteTime;
        m_replyLineFree = due;
    }
    if (!m_lateReplies.empty() || delay.count() > 0) {
        // Late: the board goes on taking bytes meanwhile, as the host's resend of the block.
        m_lateReplies.push_back({reply, due});
        return;
    }
    WaitUntil(due);
    WriteReply(reply, then);
}

void CSimulator::WriteReply(std::uint8_t reply, std::optional<std::uint8_t> then) {
    m_lastTraffic = Now();
    const std::uint8_t bytes[2] = {reply, then.value_or(0)};
    const ssize_t count = then ? 2 : 1;
    if (write(m_line.Fd(), bytes, static_cast<std::size_t>(count)) != count && m_options.verbose) {
        Note(std::string("reply lost: ") + std::strerror(errno));
    }
}

void CSimulator::SendDueReplies(bool all) {
    while (!m_lateReplies.empty() &&
           (all || m_lateReplies.front().due - Now() <= kLateReplyAhead)) {
        WaitUntil(m_lateReplies.front().due);
        WriteReply(m_lateReplies.front().reply);
        m_lateReplies.pop_front();
    }
}

void CSimulator::CompleteDialogue() {
    const bool eepromMode = m_target.Mode() == kEepromDestination;
    if (!m_options.ramPath.empty() &&
        !WriteFile(m_options.ramPath, m_target.Ram().data(), m_target.Ram().size())) {
        FileFailed("the RAM file " + m_options.ramPath);
    }
    if (eepromMode && !m_options.eepromPath.empty()) {
        const auto eeprom = m_target.EepromContents();
        if (eeprom && !WriteFile(m_options.eepromPath, eeprom->data(), eeprom->size())) {
            FileFailed("the EEPROM file " + m_options.eepromPath);
        }
    }
    m_output.Line(CSimulator::Summary(m_target));
    if (m_options.once) {
        m_done = true;
        m_lastTraffic = Now();
    }
    if (!m_options.s51Path.empty() &&
        (m_target.Mode() == kSramDestination || m_target.Mode() == kEepromDestination)) {
        StartProgram();
    }
}

void CSimulator::StartProgram() {
    const auto& ram = m_target.Ram();
    m_portReport.Reset();
    if (!m_program.Start(std::vector<std::uint8_t>(ram.begin(), ram.end()), Now())) {
        Note("cannot run the program: " + m_program.Error());
        return;
    }
    Note("running the program on " + m_options.s51Path);
}

void CSimulator::StopProgram(const std::string& why) {
    if (!m_program.Running()) {
        return;
    }
    m_program.Stop();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", m_program.SimulatedSeconds());
    Note("program stopped (" + why + ") at " + seconds + " s");
}

void CSimulator::Reset(const std::string& why) {
    if (m_program.Running()) {
        StopProgram(why);
    } else if (m_options.verbose) {
        Note("reset: " + why);
    }
    m_target.Reset();
    // What the board had not sent yet goes with the reset.
    m_lateReplies.clear();
}

void CSimulator::ServeProgram(short consoleEvents, short outputEvents) {
    if (outputEvents != 0) {
        const std::vector<std::uint8_t> output = m_program.ReadOutput();
        if (!output.empty()) {
            const ssize_t written = write(m_line.Fd(), output.data(), output.size());
            if (written != static_cast<ssize_t>(output.size()) && m_options.verbose) {
                Note("the host does not take the program's output: bytes dropped");
            }
            // After the line has the bytes, so that a line shown says they wait for the host.
            if (m_options.echoOutput) {
                EchoOutput(output);
            }
        }
    }
    if (consoleEvents != 0) {
        std::vector<CUcsimRunner::PortSample> samples;
        const bool alive = m_program.OnConsoleReadable(samples);
        for (const auto& sample : samples) {
            if (const auto line = m_portReport.Sample(sample.seconds, sample.value)) {
                m_output.Line(*line);
            }
        }
        if (!alive) {
            Note("the program ended: " + m_program.Error());
            return;
        }
    }
    m_program.Tick(Now());
}

void CSimulator::EchoOutput(const std::vector<std::uint8_t>& output) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t byte : output) {
        if (byte == '\n') {
            m_output.Line("program: " + m_echoLine);
            m_echoLine.clear();
        } else if (byte == '\r') {
            // A line end together with the line feed; alone it would overwrite the line.
        } else if (byte >= 0x20 && byte < 0x7F) {
            m_echoLine += static_cast<char>(byte);
        } else {
            m_echoLine += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
        }
    }
}

void CSimulator::FlushCapture() {
    if (m_captured.empty()) {
        return;
    }
    if (m_capture.is_open()) {
        m_capture.write(reinterpret_cast<const char*>(m_captured.data()),
                        static_cast<std::streamsize>(m_captured.size()));
        m_capture.flush();
        if (!m_capture) {
            // A full disk takes the bytes away silently until the flush: the capture is not
            // whole from here on, so it is written no more.
            FileFailed("the capture file " + m_options.capturePath);
            m_capture.close();
        }
    }
    m_captured.clear();
}

// Closing the master at once could take the last reply away before the host has read it.
void CSimulator::WaitForHostToRead() const {
    // The reply passes from the master into the host's receive queue through the kernel's own
    // work queue, which a busy machine may run late: until the byte has been seen waiting there,
    // an empty queue may mean "not there yet" as well as "read". So the board waits until the
    // host has taken a byte it saw waiting, or the host writes again (it answers a reply only
    // after reading it), or the queue has stayed empty for a settle time far longer than that
    // hand-over takes, and never beyond the limit.
    const Nanoseconds start = Now();
    const Nanoseconds deadline = start + kReplyPickUpLimit;
    bool seen = false;
    while (Now() < deadline) {
        const bool pending = m_line.PendingForHost() > 0;
        seen = seen || pending;
        pollfd host{m_line.Fd(), POLLIN, 0};
        const bool hostWrote = ::poll(&host, 1, 0) > 0 && (host.revents & POLLIN) != 0;
        if (!pending && (seen || hostWrote || Now() - start >= kReplyHandOverSettle)) {
            return;
        }
        SleepUntil(Now() + kReplyPickUpPoll);
    }
}

std::string CSimulator::Summary(const CBootTarget& target) {
    std::string line = "dialogue complete: " + std::to_string(target.AcceptedBlocks()) +
                       " blocks accepted, mode " + std::to_string(target.Mode()) + ", written ";
    const auto ranges = target.WrittenRanges();
    if (ranges.empty()) {
        line += "none";
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += Hex(ranges[i].first, 4);
        line += '-';
        line += Hex(ranges[i].second, 4);
    }
    if (target.Mode() == kEepromDestination) {
        line += target.RoutinePresent() ? ", EEPROM programmed" : ", EEPROM routine missing";
    }
    return line;
}
