#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/board_line.h"
#include "sim/board_registration.h"
#include "sim/boot_target.h"
#include "sim/host_open_watch.h"
#include "sim/non_blocking_output.h"
#include "sim/port_report.h"
#include "sim/reset_follower.h"
#include "sim/ucsim_runner.h"

// The simulated board as a process: a pseudo-terminal for the host, the board's state machine
// behind it, the line's pacing, and what the board reports. The first line on standard output is
// the device path for the host; after each completed dialogue one summary line follows.
//
// With a simulator for the processor (s51Path), the board runs what a download put in its RAM:
// the program's serial port is the same line, port P1's changes are printed with their simulated
// time, and a sync byte from the host is a press of the reset button, after which the bootstrap
// loader answers again.
//
// The board is reset, as by its reset button, when the host opens the line (as a board whose
// reset follows the adapter's DTR line is; see CHostOpenWatch) and on SIGUSR1, a reset from
// outside such as a fixture's relay. Its standard output never holds it up (CNonBlockingOutput).
class CSimulator {
public:
    struct Options {
        CBootTarget::Options target;
        std::optional<std::uint32_t> baudRate;  // pace the line at this rate; none: answer at once
        std::vector<std::uint8_t> strayBytes;   // waiting for the host before the sync byte
        std::string capturePath;                // every byte from the host, raw
        std::string ramPath;                    // RAM after each completed dialogue
        std::string eepromPath;                 // EEPROM after each completed mode 1 dialogue
        bool once = false;                      // end after the first completed dialogue
        double idleTimeoutSeconds = 30;         // end when nothing arrives for this long (0: never)
        bool verbose = false;                   // trace the dialogue on standard error
        std::string s51Path;  // run each downloaded program on this simulator; empty: do not
        std::uint32_t xtalHz = 11'059'200;  // the simulated processor's crystal
        bool echoOutput = false;  // the program's serial output on standard output as well
        bool openReset = true;    // the host opening the line resets the board
        // Sent after the answer to each sync byte, shifting the host's replies by one.
        std::optional<std::uint8_t> syncExtra;
        // Leave the line's settings as a new terminal has them (echo on), as a freshly plugged
        // adapter's are, instead of raw.
        bool echoingLine = false;
        // Be the board on this tty instead of a pseudo-terminal of its own; empty: create one.
        std::string ttyPath;
        // Take the reset from the modem line changes written to this FIFO; empty: none.
        std::string resetFifoPath;
        CResetFollower::Wiring resetWiring;
    };

    explicit CSimulator(Options options);
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Runs until idle, signalled, hung up or (with once) done; returns the exit status.
    int Run();

    // One line describing a completed dialogue.
    static std::string Summary(const CBootTarget& target);

private:
    using Nanoseconds = CBootTarget::Nanoseconds;
    enum class EStep { kGoOn, kEnd, kFailed };
    // What the board waits on, by index in its poll set.
    enum : std::size_t {
        kPollLine,
        kPollConsole,
        kPollProgramOutput,
        kPollOpenWatch,
        kPollOutput,
        kPollResetInput,
        kPollCount
    };

    int Serve();
    // With once: the dialogue is over and the host is done with the line (see kHostDoneQuiet).
    bool HostDone(Nanoseconds now) const;
    // The host has closed the board's own pseudo-terminal; false when that cannot be seen.
    bool HostClosedLine() const;
    // The line, the capture file and the open watch; names the device on standard output.
    bool OpenLine();
    static sigset_t BlockSignals();
    // When the board must wake next, if at all; idleOver when its idle time is up.
    std::optional<Nanoseconds> WakeTime(Nanoseconds now, bool& idleOver);
    // One wait and what came of it.
    EStep Step(const sigset_t& waitMask);
    EStep ReadLine();
    // The modem line changes from the reset FIFO: a reset held, or released.
    void FollowResetInput();
    bool ProcessChunk(const std::uint8_t* bytes, std::size_t count,
                      CBootTarget::Nanoseconds readTime);
    // Sends the reply delay after the byte's arrival (and, on a paced line, one byte time on):
    // at once, or through the queue of late replies while the board goes on taking bytes.
    // A second byte (the sync answer's extra one) follows the reply back to back: on an unpaced
    // line in the same write, so the host finds both waiting, as a real line delivers them.
    void SendReply(std::uint8_t reply, CBootTarget::Nanoseconds arrival,
                   CBootTarget::Nanoseconds delay, std::optional<std::uint8_t> then = {});
    void WriteReply(std::uint8_t reply, std::optional<std::uint8_t> then = {});
    // Sends the late replies that are due now, or (all) every one at its time.
    void SendDueReplies(bool all);
    void CompleteDialogue();
    void FlushCapture();
    void WaitForHostToRead() const;
    void StartProgram();
    void StopProgram(const std::string& why);
    // The reset button: the program stops and the bootstrap loader waits for the sync byte.
    void Reset(const std::string& why);
    void ServeProgram(short consoleEvents, short outputEvents);
    static void Note(const std::string& text);
    // A file the board was asked to write could not be: said at once, exit status 1 at the end.
    void FileFailed(const std::string& what);
    // The program's output as "program: " lines on standard output, a line at each line feed.
    void EchoOutput(const std::vector<std::uint8_t>& output);

    Options m_options;
    CBootTarget m_target;
    CBoardLine m_line;
    CBoardRegistration m_registration;  // where the loaders' port lists find m_line
    CResetFollower m_resetInput;
    CHostOpenWatch m_openWatch;
    CNonBlockingOutput m_output;
    std::ofstream m_capture;
    std::vector<std::uint8_t> m_captured;  // received, not yet in the capture file
    CBootTarget::Nanoseconds m_byteTime{0};
    CBootTarget::Nanoseconds m_lastArrival{0};
    CBootTarget::Nanoseconds m_replyLineFree{0};  // when the line to the host is idle again
    struct LateReply {
        std::uint8_t reply;
        CBootTarget::Nanoseconds due;
    };
    std::deque<LateReply> m_lateReplies;  // in the order they go out
    bool m_done = false;
    bool m_openResets = false;     // the host's opening of the line resets the board
    Nanoseconds m_lastTraffic{0};  // the last byte from the host or reply to it
    bool m_hungUp = false;
    bool m_fileFailed = false;
    Nanoseconds m_idleTime{0};      // --idle-timeout
    Nanoseconds m_idleDeadline{0};  // the board ends at this time unless something arrives
    CUcsimRunner m_program;         // the processor running the downloaded program
    CPortReport m_portReport;
    std::string m_echoLine;  // the program's output since its last line feed
};
