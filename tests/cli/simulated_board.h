#pragma once

#include <string>
#include <vector>

#include "support/dialogue_match.h"
#include "support/sim_process.h"

// The simulated board as a child process; its first line of output names the device to open.
class SimulatedBoard {
public:
    explicit SimulatedBoard(std::vector<std::string> args) : m_sim(Z417_SIM_PATH, WithIdle(args)) {}

    const std::string& Device() const { return m_sim.Device(); }
    // One line of the board's output, empty when none comes within five seconds.
    std::string ReadLine() { return m_sim.ReadLine(5000); }

private:
    static std::vector<std::string> WithIdle(std::vector<std::string> args) {
        args.insert(args.end(), {"--idle-timeout", "20"});
        return args;
    }

    SimProcess m_sim;
};

// Empty when line is the board's summary of a download of one_byte.hex to SRAM: three blocks, or
// more when a late reply on a busy machine made one go again; otherwise what differs.
inline std::string OneByteSummaryProblem(const std::string& line) {
    return DialogueMatch::SummaryProblem(line, 3, "mode 2, written 0000-003F");
}
