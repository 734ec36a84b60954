#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "download/protocol.h"
#include "download/transfer.h"
#include "serial/holder_scan.h"
#include "serial/pseudo_terminal.h"
#include "serial/serial_port.h"

namespace {

class NoProgress : public ITransferObserver {
public:
    void ShowProgress() override {}
    void MoveProgress(int, bool) override {}
    void HideProgress() override {}
};

// A holder look whose answer the test gives. When the port asks for it, the scan notes what had
// reached the far end of the line by then: the answer must come before anything is sent.
class ScriptedHolderScan : public IHolderScan {
public:
    ScriptedHolderScan(const PseudoTerminal& line, std::vector<CDeviceHolders::Holder> holders)
        : m_line(line), m_holders(std::move(holders)) {}

    void Start(const std::string& devicePath) override { started.push_back(devicePath); }
    bool Ready() const override { return ready; }
    std::vector<CDeviceHolders::Holder> Answer() override {
        ++answers;
        // A byte written before this call reaches the far end within the wait; a correct port
        // has written none, and the wait merely passes.
        const std::vector<std::uint8_t> bytes = m_line.Receive(1, 200);
        sentBeforeAnswer.insert(sentBeforeAnswer.end(), bytes.begin(), bytes.end());
        return m_holders;
    }

    bool ready = true;  // false: the look is still running when the port asks
    std::vector<std::string> started;
    int answers = 0;
    std::vector<std::uint8_t> sentBeforeAnswer;

private:
    const PseudoTerminal& m_line;
    std::vector<CDeviceHolders::Holder> m_holders;
};

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A download over a line another program holds without a lock: the look runs beside the line's
// set-up, its answer is taken before the sync byte (or before a reset pulses a modem line), and a
// holder found ends the download as an open that finds the device held, with nothing sent and
// the line as it was.
TEST(HolderScanOrderTest, AnswerComesBeforeAnythingIsSentAndAHolderStopsTheDownload) {
    const struct {
        const char* name;
        bool held;
        bool ready;  // the look has finished by the time the stray-byte read is over
        ResetChoice::Line reset;
        TransferEnd end;
    } cases[] = {
        // No board on the line: the sync byte goes out and nothing answers it.
        {"free, no reset", false, true, ResetChoice::Line::kNone, TransferEnd::kNoAnswer},
        {"free, the look outlasts the stray-byte read", false, false, ResetChoice::Line::kNone,
         TransferEnd::kNoAnswer},
        {"held, no reset", true, true, ResetChoice::Line::kNone, TransferEnd::kOpenFailed},
        {"held, the look outlasts the stray-byte read", true, false, ResetChoice::Line::kNone,
         TransferEnd::kOpenFailed},
        // A pseudo-terminal has no modem lines: a pulse that is tried fails the reset.
        {"free, DTR pulse", false, true, ResetChoice::Line::kDtr, TransferEnd::kResetFailed},
        {"held, DTR pulse", true, true, ResetChoice::Line::kDtr, TransferEnd::kOpenFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        ASSERT_TRUE(line.Ready());
        termios before{};
        ASSERT_EQ(tcgetattr(line.Board(), &before), 0);

        std::vector<CDeviceHolders::Holder> holders;
        if (c.held) {
            holders.push_back({4242, "screen"});
        }
        ScriptedHolderScan scan(line, holders);
        scan.ready = c.ready;
        CSerialPort port;
        port.LookForHoldersWith(scan);
        NoProgress progress;
        CTransfer transfer(port, progress);
        ResetChoice reset;
        reset.line = c.reset;
        reset.widthMs = 1;
        transfer.SetReset(reset);
        const TransferOutcome outcome =
            transfer.Run(line.Path(), 19200, [] { return std::nullopt; });

        EXPECT_EQ(outcome.end, c.end);
        ASSERT_EQ(scan.started, std::vector<std::string>{line.Path()});
        EXPECT_EQ(scan.answers, 1);
        EXPECT_TRUE(scan.sentBeforeAnswer.empty()) << "a byte went out before the answer";
        EXPECT_FALSE(port.IsOpen());
        const std::vector<std::uint8_t> sent = line.Receive(1, c.held ? 200 : 2000);
        if (c.held) {
            EXPECT_TRUE(sent.empty()) << "a held device was sent to";
            EXPECT_EQ(outcome.link.failure, LinkFailure::kOpen);
            EXPECT_EQ(outcome.link.error, EBUSY);
            ASSERT_TRUE(outcome.link.problem);
            EXPECT_EQ(outcome.link.problem->kind, PortProblem::Kind::kHeldByProcess);
            ASSERT_EQ(outcome.link.problem->holders.size(), 1u);
            EXPECT_EQ(outcome.link.problem->holders[0].pid, 4242);
            EXPECT_EQ(outcome.link.problem->holders[0].name, "screen");
        } else if (c.end == TransferEnd::kNoAnswer) {
            EXPECT_EQ(sent, std::vector<std::uint8_t>{kSyncByte});
        } else {
            EXPECT_TRUE(sent.empty());
        }
        termios after{};
        ASSERT_EQ(tcgetattr(line.Board(), &after), 0);
        EXPECT_TRUE(SameSettings(before, after)) << "the line's settings were not put back";
        int exclusive = -1;
        ASSERT_EQ(ioctl(line.Board(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
    }
}

// Callers other than the download (the monitor after it, the tests' drivers) write without
// asking: the port takes the answer itself before the first byte or modem-line change.
TEST(HolderScanOrderTest, WritesAndModemLinesWaitForTheAnswerThemselves) {
    const struct {
        const char* name;
        bool modemLine;
    } cases[] = {{"write", false}, {"modem line", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        ASSERT_TRUE(line.Ready());
        ScriptedHolderScan scan(line, {{4242, "screen"}});
        CSerialPort port;
        port.LookForHoldersWith(scan);
        ASSERT_TRUE(port.Open(line.Path()).Ok());
        EXPECT_EQ(scan.answers, 0) << "the open itself waited for the look";
        const std::uint8_t byte = 0x55;
        const LinkStatus status =
            c.modemLine ? port.SetModemLine(ModemLine::kDtr, true) : port.WriteBlock(&byte, 1);
        EXPECT_EQ(status.failure, LinkFailure::kOpen);
        EXPECT_EQ(status.error, EBUSY);
        EXPECT_EQ(scan.answers, 1);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(scan.sentBeforeAnswer.empty());
        EXPECT_TRUE(line.Receive(1, 200).empty());
        // Refused once; the port is closed and a second call is the closed port's failure.
        EXPECT_FALSE(port.WriteByte(byte).Ok());
        EXPECT_EQ(scan.answers, 1);
    }
}

}  // namespace
