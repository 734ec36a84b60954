#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

// Runs a program image on the 8051 instruction-set simulator s51 (from the Debian package
// sdcc-ucsim), as the simulated board's processor after a download: a 12-clock 8051 at the
// board's crystal, whose serial port takes its rate from timer 1 as programs for the board set it.
//
// s51 runs as a child process. Its command console is a pair of pipes: the runner advances the
// simulation in slices of simulated time ("step N" instructions), reads port P1 between slices
// and waits until the wall clock has caught up with the simulated clock, so the program runs
// roughly in real time. s51's serial port is another pair of pipes: what the program sends is
// written by s51's UART model once its frame time has passed on the simulated clock, so it comes
// out at the program's own baud rate; what the host sends is taken in by the same model one
// frame at a time. While host bytes wait, s51 is told to check its serial input at every cycle
// (during a slice it does not look otherwise); that costs speed, so it is switched off again
// once the bytes are in.
//
// The receiver is paced by the program: s51 is told (its UART's flow control) to take the next
// host byte off its input only after the program has read the one before out of SBUF. Left to
// itself, s51 receives waiting bytes back to back, each a whole frame long, and at a frame's end
// puts the byte in SBUF whether or not the program has read the one there; its transmitter also
// takes a whole frame per byte where a real UART raises TI a bit earlier, at the stop bit. So a
// program that echoes at the line's rate, and answers a CR with CR LF as hello does, falls
// behind on s51 where it keeps up on the board, and s51 loses the unread byte. Paced, a host
// byte still takes a whole frame of s51's receiver to arrive, so none comes faster than the
// line carries it; none is lost either, even where a real receiver would overrun: bytes a
// program does not read wait until it reads them or the board is reset, as many as the pipe to
// s51 holds (SendToProgram refuses more).
//
// The child is killed and reaped by Stop() and by the destructor; it is also told to die with
// its parent, so no s51 outlives the board.
class CUcsimRunner {
public:
    using Nanoseconds = std::chrono::nanoseconds;
    static constexpr const char* kExecutable = "s51";
    static constexpr const char* kPackage = "sdcc-ucsim";

    // What one slice's reply says.
    struct Reply {
        std::uint64_t ticks = 0;          // clock periods simulated in this slice
        std::optional<std::uint8_t> p1;   // P1 at the slice's end
        std::optional<std::string> stop;  // why s51 stopped, when not because the slice ended
    };

    // A port sample: simulated seconds since the program started, and P1's value then.
    struct PortSample {
        double seconds;
        std::uint8_t value;
    };

    CUcsimRunner(std::string executable, std::uint32_t xtalHz);
    ~CUcsimRunner();
    CUcsimRunner(const CUcsimRunner&) = delete;
    CUcsimRunner& operator=(const CUcsimRunner&) = delete;

    // The full path of name found on PATH, or nothing.
    static std::optional<std::string> FindOnPath(const std::string& name);

    // Starts the program: image is the code memory from address 0. On failure returns false and
    // leaves the reason in Error().
    bool Start(const std::vector<std::uint8_t>& image, Nanoseconds now);
    // Ends the program and s51; a second call does nothing.
    void Stop();
    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }

    // Descriptors to wait on while running: s51's console replies and the program's output.
    int ConsoleFd() const { return m_consoleOut.Get(); }
    int OutputFd() const { return m_serialOut.Get(); }
    // When the next slice should start; nothing while a slice's reply is awaited.
    std::optional<Nanoseconds> NextSliceDue() const;

    // Starts the next slice if it is due.
    void Tick(Nanoseconds now);
    // Takes in what s51's console wrote; a completed slice adds its port sample to samples.
    // Returns false when s51 has ended or stopped the program (reason in Error(); the runner is
    // then stopped).
    bool OnConsoleReadable(std::vector<PortSample>& samples);
    // The program's serial output that has arrived.
    std::vector<std::uint8_t> ReadOutput();
    // Bytes for the program's serial receiver. Returns false when the line to s51 is full.
    bool SendToProgram(const std::uint8_t* bytes, std::size_t count);

    double SimulatedSeconds() const;

    // Reads one slice's reply out of the console text: the text up to the step's report end.
    static Reply ParseReply(const std::string& text);
    // The image as Intel HEX records, 16 bytes each, with the end record.
    static std::string HexText(const std::vector<std::uint8_t>& image);

private:
    bool Fail(const std::string& what);
    bool Spawn(const std::string& hexPath);
    void SendSlice();
    bool InputWaiting() const;

    std::string m_executable;
    std::uint32_t m_xtalHz;
    std::string m_error;
    pid_t m_pid = -1;
    std::string m_hexPath;
    CUniqueFd m_consoleIn;   // commands to s51
    CUniqueFd m_consoleOut;  // s51's replies and messages
    CUniqueFd m_serialIn;    // to the program's receiver
    CUniqueFd m_serialOut;   // from the program's transmitter
    std::string m_replies;   // console text not yet consumed
    bool m_awaitingReply = false;
    bool m_checkOften = false;
    bool m_receiverPaced = false;           // s51 was told to pace its receiver by the program
    std::uint64_t m_instructions = 0;       // instructions per slice, tuned to the slice's length
    std::uint64_t m_sliceInstructions = 0;  // instructions in the slice awaited
    std::uint64_t m_ticks = 0;              // clock periods simulated since the start
    std::uint64_t m_inputOwedTicks = 0;     // slices must look for input this much longer
    Nanoseconds m_started{0};
};
