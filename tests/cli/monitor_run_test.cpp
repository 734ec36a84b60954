#include <gtest/gtest.h>

#include <thread>

#include "monitor_process.h"
#include "support/sim_process.h"

// z417-load --monitor against the board that runs what it receives: the hello example, compiled
// for the 8051, downloaded through the bootstrap loader and run on s51, talks back on the line.

namespace {

using namespace std::chrono_literals;

const std::string kHello = std::string(Z417_SOURCE_DIR) + "/examples/hello.hex";
const std::string kGreeting = "Hello from the Z417!";

std::vector<std::string> HelloArgs(const SimProcess& sim, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-p",        sim.Device(),     "-b",  "19200",
                                     "--monitor", "--monitor-baud", "9600"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(kHello);
    return args;
}

TEST(MonitorRunTest, HelloGreetsAfterItsDownload) {
    SimProcess sim(Z417_SIM_PATH, {"--run", "--echo-output", "--idle-timeout", "0"});
    ASSERT_FALSE(sim.Device().empty());
    const MonitorRun r =
        RunMonitor(HelloArgs(sim, {"--expect", kGreeting, "--timeout", "15"}), StdinFromNull);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kGreeting), std::string::npos) << r.out;
    // The board shows the program's output too, for a user who watches it rather than the line.
    std::string lines;
    for (int i = 0; i < 10 && lines.find("program: " + kGreeting + "\n") == std::string::npos;
         ++i) {
        lines += sim.ReadLine(2000) + "\n";
    }
    EXPECT_NE(lines.find("program: " + kGreeting + "\n"), std::string::npos) << lines;
}

TEST(MonitorRunTest, TypedCharactersComeBackWithALineFeedAfterACarriageReturn) {
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0"});
    ASSERT_FALSE(sim.Device().empty());
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    std::thread typist;
    bool greeted = false;
    const MonitorRun r = RunMonitor(
        HelloArgs(sim, {"--expect", "z4\r\n", "--timeout", "15"}),
        [&] { ::dup2(input[0], STDIN_FILENO); },
        [&](pid_t, const std::string& outPath) {
            ::close(input[0]);
            typist = std::thread([&, outPath] {
                // Typed once the program listens: its greeting has come.
                for (int i = 0; i < 1500 && !greeted; ++i) {
                    greeted = ReadFile(outPath).find("it comes back.") != std::string::npos;
                    std::this_thread::sleep_for(10ms);
                }
                [[maybe_unused]] const ssize_t sent = ::write(input[1], "z4\r", 3);
                ::close(input[1]);
            });
        });
    typist.join();
    EXPECT_TRUE(greeted) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t greeting = r.out.find("it comes back.\r\n");
    ASSERT_NE(greeting, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(greeting + 16), "z4\r\n");
}

}  // namespace
