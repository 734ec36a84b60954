#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "fakes/fake_port_facts.h"
#include "fakes/recording_user_interface.h"
#include "serial/child_process.h"
#include "serial/line_speed.h"
#include "serial/own_terminal.h"
#include "serial/port_driver.h"
#include "serial/pseudo_terminal.h"
#include "serial/uucp_lock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Whole milliseconds, rounded down, so a wait of 99.9 ms counts as 99.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test gets a fresh terminal and an empty box recorder. A test that expects boxes from
// several cases makes a recorder per case instead, so that the count starts from zero.
class SerialPortTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the terminal
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(pty.Ready()); }

    // Opens the pseudo-terminal as the download does: 8N1 and 100 ms per byte read.
    void OpenForDownload(PortDriver& port, std::uint32_t baud = 19200) {
        // The order is fixed, as Configure and SetTimeouts need an open device. A failing ASSERT
        // returns from this helper only: the test is marked as failed, but its body carries on.
        ASSERT_EQ(port.Open(pty.Path()), 1);
        ASSERT_EQ(port.Configure(baud, 8, 0, 0, 0), 1);
        ASSERT_EQ(port.SetTimeouts(0, 100, 0, 0, 0), 1);
    }

    // The exclusive flag belongs to the terminal and not to a descriptor, so it can be read
    // through the board's descriptor while the port holds another. A failed query counts as not
    // exclusive.
    bool Exclusive() const {
        int exclusive = -1;
        return ioctl(pty.Board(), TIOCGEXCL, &exclusive) == 0 && exclusive == 1;
    }

    PseudoTerminal pty;
    RecordingUserInterface ui;
};

// A usb:/serial: name opens the adapter it matches, as the command line resolves it; one that
// matches none opens nothing and fails with the problem and what there is.
TEST_F(SerialPortTest, AdapterNamesOpenTheMatchingDevice) {
    const CFakePortFacts facts({UsbPort(pty.Path(), 0x0403, 0x6001, "A50285BI")});
    for (const char* name : {"usb:0403:6001", "serial:A50285BI"}) {
        SCOPED_TRACE(name);
        CSerialPort port;
        port.ResolveNamesWith(facts);
        ASSERT_TRUE(port.Open(name).Ok());
        EXPECT_EQ(port.DevicePath(), pty.Path());
        EXPECT_TRUE(Exclusive());
    }
    CSerialPort port;
    port.ResolveNamesWith(facts);
    const LinkStatus status = port.Open("usb:0403:6015");
    EXPECT_EQ(status.failure, LinkFailure::kOpen);
    ASSERT_TRUE(status.problem);
    EXPECT_EQ(status.problem->kind, PortProblem::Kind::kNoMatch);
    EXPECT_EQ(status.problem->portName, "usb:0403:6015");
    ASSERT_EQ(status.problem->candidates.size(), 1u);
    EXPECT_EQ(status.problem->candidates[0].device, pty.Path());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(Exclusive());
}

TEST_F(SerialPortTest, OpenOfMissingDeviceFailsQuietly) {
    PortDriver port(ui);
    EXPECT_EQ(port.Open("/dev/z417-no-such-port"), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastError(), ENOENT);
    EXPECT_EQ(port.LastDevicePath(), "/dev/z417-no-such-port");
    // A failed Open shows no box of the port's own; the caller learns the reason from the error
    // number.
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SerialPortTest, DeviceIsExclusiveWhileOpenAndFreeAfterClose) {
    PortDriver first(ui);
    PortDriver second(ui);
    ASSERT_EQ(first.Open(pty.Path()), 1);
    EXPECT_TRUE(Exclusive());

    // Refused even for root, whom TIOCEXCL alone does not stop.
    EXPECT_EQ(second.Open(pty.Path()), 0);
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    // The refused attempt must not disturb the port that holds the device.
    EXPECT_TRUE(first.IsOpen());

    EXPECT_EQ(first.Close(), 1);
    // The board still holds the terminal; no exclusive flag may stay behind on it.
    EXPECT_FALSE(Exclusive());
    EXPECT_EQ(second.Open(pty.Path()), 1);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SerialPortTest, ConfigureGivesRawLineAtRequestedRate) {
    // Standard rates go through the speed codes, the others by number.
    for (std::uint32_t baud : {1200U, 9600U, 19200U, 115200U, 250000U, 31250U, 1000000U}) {
        SCOPED_TRACE(baud);
        PortDriver port(ui);
        OpenForDownload(port, baud);

        termios line{};
        // The settings are read through the board's descriptor, so the test sees what the terminal
        // really holds and not what the port believes it has set.
        ASSERT_EQ(tcgetattr(pty.Board(), &line), 0);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | ICRNL | INLCR | IGNCR |
                                  PARMRK | IGNBRK | BRKINT),
                  0U);
        EXPECT_EQ(line.c_oflag & OPOST, 0U);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
        // The rate is read back as a number, because rates such as 31250 have no speed code to
        // compare with.
        std::uint32_t reported = 0;
        ASSERT_TRUE(ReadLineSpeed(pty.Board(), reported));
        EXPECT_EQ(reported, baud);
        // A pseudo-terminal has no serial settings; that is no failure.
        EXPECT_FALSE(port.LowLatencyActive());
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SerialPortTest, ParityCheckFollowsBitZeroOnly) {
    // The check values differ in bits 0 and 1: 2 must leave input parity checking off and 3 must
    // turn it on.
    for (std::uint32_t check : {0U, 1U, 2U, 3U}) {
        SCOPED_TRACE(check);
        PortDriver port(ui);
        ASSERT_EQ(port.Open(pty.Path()), 1);
        ASSERT_EQ(port.Configure(9600, 8, check, kEvenParity, kOneStopBit), 1);
        termios line{};
        ASSERT_EQ(tcgetattr(pty.Board(), &line), 0);
        EXPECT_EQ((line.c_iflag & INPCK) != 0, (check & 1U) != 0);
    }
}

TEST_F(SerialPortTest, DeviceThatIsNoTerminalFailsConfigureAndIsClosed) {
    char fileName[] = "/tmp/z417-serial-XXXXXX";
    const int file = mkstemp(fileName);
    ASSERT_GE(file, 0);
    close(file);
    const std::size_t descriptors = OpenDescriptorCount();

    for (const char* path : {"/dev/null", static_cast<const char*>(fileName)}) {
        SCOPED_TRACE(path);
        RecordingUserInterface boxes;
        PortDriver port(boxes);
        ASSERT_EQ(port.Open(path), 1);
        EXPECT_EQ(port.Configure(19200, 8, 0, 0, 0), 0);
        EXPECT_TRUE(port.heldAtFailure) << "the port lets go only when told";
        EXPECT_FALSE(port.IsOpen());
        ASSERT_EQ(boxes.boxes.size(), 1U);
        EXPECT_EQ(boxes.boxes[0].text, "GetCommState Error");
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::kError);
        EXPECT_EQ(boxes.boxes[0].owner, MessageOwner::kNone);
        EXPECT_EQ(port.LastError(), ENOTTY);
        EXPECT_EQ(port.Close(), 0);  // the caller's Close finds nothing left to release
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    std::remove(fileName);
}

TEST_F(SerialPortTest, RefusedLineSettingsFailConfigureAndClose) {
    const struct {
        std::uint32_t baud;
        std::uint8_t byteSize;
        std::uint8_t parity;
        std::uint8_t stopBits;
    } cases[] = {
        {0, 8, kNoParity, kOneStopBit},  // rate 0 would hang the line up
        {19200, 9, kNoParity, kOneStopBit}, {19200, 4, kNoParity, kOneStopBit},
        {19200, 8, 5, kOneStopBit},         {19200, 8, kNoParity, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << int{c.byteSize} << " " << int{c.parity}
                                        << " " << int{c.stopBits});
        RecordingUserInterface boxes;
        PortDriver port(boxes);
        ASSERT_EQ(port.Open(pty.Path()), 1);
        EXPECT_EQ(port.Configure(c.baud, c.byteSize, 0, c.parity, c.stopBits), 0);
        EXPECT_TRUE(port.heldAtFailure) << "the port lets go only when told";
        EXPECT_FALSE(port.IsOpen());
        ASSERT_EQ(boxes.boxes.size(), 1U);
        EXPECT_EQ(boxes.boxes[0].text, "SetCommState Error");
        EXPECT_EQ(boxes.boxes[0].caption, "Error");
        EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::kError);
        EXPECT_EQ(boxes.boxes[0].owner, MessageOwner::kNone);
        EXPECT_FALSE(Exclusive());
    }
}

TEST_F(SerialPortTest, SetTimeoutsFailures) {
    PortDriver port(ui);
    // Nothing to read the time-outs from: no message, nothing changes.
    EXPECT_EQ(port.SetTimeouts(0, 100, 0, 0, 0), 0);
    EXPECT_TRUE(ui.boxes.empty());

    ASSERT_EQ(port.Open(pty.Path()), 1);
    ASSERT_EQ(port.Configure(19200, 8, 0, 0, 0), 1);
    // "Maximum" in all three read fields is refused when written back.
    EXPECT_EQ(port.SetTimeouts(kMax, kMax, kMax, 0, 0), 0);
    EXPECT_TRUE(port.heldAtFailure) << "the port lets go only when told";
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(ui.boxes.size(), 1U);
    EXPECT_EQ(ui.boxes[0].text, "StCommTimeouts function failed");
    EXPECT_EQ(ui.boxes[0].caption, "Com Port Error");
    EXPECT_EQ(ui.boxes[0].icon, MessageIcon::kError);
    EXPECT_EQ(ui.boxes[0].owner, MessageOwner::kNone);
}

TEST_F(SerialPortTest, ReadGivesUpAfterItsTimeout) {
    // The wait for one byte is the multiplier plus the constant, so 50 and 100 give 150 ms. The
    // lower bounds lie below that sum to allow for timing slack, the upper ones far above it for a
    // busy machine.
    const struct {
        std::uint32_t interval, multiplier, constant;
        long long minMs, maxMs;
    } cases[] = {
        {0, 100, 0, 50, 1000},   // the download's 100 ms per byte
        {0, 0, 300, 200, 2000},  // a constant part only
        {0, 50, 100, 100, 1500},
        {kMax, 0, 0, 0, 1000},  // return at once with what is there
    };
    PortDriver port(ui);
    OpenForDownload(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " " << c.multiplier << " " << c.constant);
        ASSERT_EQ(port.SetTimeouts(c.interval, c.multiplier, c.constant, 0, 0), 1);
        // A value that no read in this test delivers, so finding 0 afterwards shows that a failed
        // ReadByte clears the byte instead of leaving it alone.
        std::uint8_t byte = 0xAA;
        const auto start = Clock::now();
        EXPECT_EQ(port.ReadByte(&byte), 0);
        const long long elapsed = MsSince(start);
        EXPECT_EQ(byte, 0);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
    }
    // Running out of time is an ordinary result and leaves the port open, unlike failures in
    // Configure or SetTimeouts.
    EXPECT_TRUE(port.IsOpen());
}

// A pseudo-terminal takes a write at once, as an adapter that buffers does, while the bytes
// would take their time on a line at the rate set: a reply cannot come before they have left, so
// the reply time counts from then. A single byte leaves at once.
TEST_F(SerialPortTest, ReplyTimeCountsFromWhenTheWrittenBytesHaveLeftTheLine) {
    const struct {
        std::uint32_t baud;
        std::uint8_t count;
        long long minMs, maxMs;
    } cases[] = {
        {2400, 67, 250 + 100, 5000},  // a data block: 279 ms on the line
        {2400, 1, 90, 1000},          // the sync byte: 4 ms
        {115200, 67, 90, 1000},       // 6 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bytes at " << c.baud);
        PortDriver port(ui);
        OpenForDownload(port, c.baud);
        const std::vector<std::uint8_t> block(c.count, 0x5A);
        const auto start = Clock::now();
        ASSERT_EQ(port.WriteBlock(c.count, block.data()), 1);
        std::uint8_t byte = 0xAA;
        EXPECT_EQ(port.ReadByte(&byte), 0);
        const long long elapsed = MsSince(start);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        EXPECT_EQ(port.Close(), 1);
    }
}

TEST_F(SerialPortTest, ReceivedZeroIsToldApartFromNothingOnlyByResult) {
    PortDriver port(ui);
    OpenForDownload(port);
    std::uint8_t byte = 0xAA;
    EXPECT_EQ(port.ReadByte(&byte), 0);
    EXPECT_EQ(byte, 0);

    ASSERT_TRUE(pty.Send({0x00}));
    // Set again so that the 0 below must come from this read and not from the one before.
    byte = 0xAA;
    EXPECT_EQ(port.ReadByte(&byte), 1);
    EXPECT_EQ(byte, 0);
}

TEST_F(SerialPortTest, ZeroReadTimeoutsWaitUntilAByteComes) {
    PortDriver port(ui);
    OpenForDownload(port);
    ASSERT_EQ(port.SetTimeouts(0, 0, 0, 0, 0), 1);
    // The byte has to come from another thread, because ReadByte blocks this one until something
    // arrives.
    std::thread board([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.Send({0x55});
    });
    std::uint8_t byte = 0;
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadByte(&byte), 1);
    // Less than the 300 ms of sleep, because the thread may have slept for a while before the
    // clock was started.
    EXPECT_GE(MsSince(start), 200);
    EXPECT_EQ(byte, 0x55);
    // The checks above are EXPECTs for a reason: returning early with the thread still joinable
    // would end the whole process through std::terminate.
    board.join();
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    PortDriver port(ui);
    OpenForDownload(port, 115200);
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }

    // WriteBlock takes its count as one byte, so 255 is the most it can send. That covers the
    // values 0 to 254, and the single write that follows adds 0xFF.
    ASSERT_EQ(port.WriteBlock(255, all.data()), 1);
    ASSERT_EQ(port.WriteByte(0xFF), 1);
    EXPECT_EQ(pty.Receive(all.size()), all);

    ASSERT_TRUE(pty.Send(all));
    std::vector<std::uint8_t> received;
    std::uint8_t byte = 0;
    // The loop also ends at the first failed read, so a lost byte shows up as a short result and
    // not as a hang.
    while (received.size() < all.size() && port.ReadByte(&byte) == 1) {
        received.push_back(byte);
    }
    EXPECT_EQ(received, all);
}

TEST_F(SerialPortTest, WriteTimeoutEndsAWriteTheFarEndNeverTakes) {
    PortDriver port(ui);
    OpenForDownload(port);
    ASSERT_EQ(port.SetTimeouts(0, 100, 0, 1, 200), 1);
    // The far end reads nothing, so the line's buffers fill up and a write has to wait.
    std::vector<std::uint8_t> block(255, 0x5A);
    int result = 1;
    long long elapsed = 0;
    // The limit of 4000 blocks, about a million bytes, keeps the test finite should a write never
    // have to wait.
    for (int i = 0; i < 4000 && result == 1; ++i) {
        const auto start = Clock::now();
        result = port.WriteBlock(255, block.data());
        // Overwritten on each pass, so what remains is the time of the write that failed.
        elapsed = MsSince(start);
    }
    EXPECT_EQ(result, 0);
    // The full allowance is 255 times 1 ms plus 200 ms, or 455 ms; the bound leaves room below
    // that.
    EXPECT_GE(elapsed, 300);  // 1 ms per byte and 200 ms
    EXPECT_LE(elapsed, 3000);
    // A write that timed out leaves the port open, so the caller decides whether to go on.
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, HungUpLineFailsAtOnceAndLeaksNothing) {
    // Counted before the port exists but with the terminal pair already open, which is why the
    // final count is one lower.
    const std::size_t descriptors = OpenDescriptorCount();
    {
        PortDriver port(ui);
        OpenForDownload(port);
        // A five-second read time-out makes the difference clear: had the calls below waited for
        // it, they could not finish within one second.
        ASSERT_EQ(port.SetTimeouts(0, 0, 5000, 0, 0), 1);
        pty.CloseMaster();

        std::uint8_t byte = 0xAA;
        const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const auto start = Clock::now();
        EXPECT_EQ(port.ReadByte(&byte), 0);
        EXPECT_EQ(port.ReadByte(&byte), 0);
        EXPECT_EQ(port.WriteByte(0x80), 0);
        EXPECT_EQ(port.WriteBlock(8, block), 0);
        EXPECT_LT(MsSince(start), 1000);
        EXPECT_EQ(byte, 0);
        // The hang-up makes transfers fail but does not close the port; its descriptor is held
        // until Close.
        EXPECT_EQ(port.Close(), 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors - 1);  // the master closed above
}

TEST_F(SerialPortTest, SecondCloseReleasesNothing) {
    PortDriver port(ui);
    OpenForDownload(port);
    EXPECT_EQ(port.Close(), 1);
    EXPECT_FALSE(port.IsOpen());

    // A descriptor opened now may get the number the port had; the second Close must not
    // touch it.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(port.Close(), 0);
    // F_GETFD fails on a closed descriptor, so any other answer proves that the second Close left
    // this one alone.
    EXPECT_NE(fcntl(other, F_GETFD), -1);
    close(other);
}

TEST_F(SerialPortTest, NoDescriptorLeaksOnAnyPath) {
    const std::size_t descriptors = OpenDescriptorCount();
    {
        PortDriver holder(ui);
        PortDriver port(ui);
        OpenForDownload(holder);
        EXPECT_EQ(port.Open(pty.Path()), 0);  // busy
        EXPECT_EQ(port.Open("/dev/z417-no-such-port"), 0);
        ASSERT_EQ(port.Open("/dev/null"), 1);
        EXPECT_EQ(port.Configure(19200, 8, 0, 0, 0), 0);
        // Open works again here because the failed Configure has already released the device.
        ASSERT_EQ(port.Open("/dev/null"), 1);
        // A second Open while the port holds a device fails and leaves that device with it.
        EXPECT_EQ(port.Open("/dev/zero"), 0);
        EXPECT_EQ(port.LastError(), EBUSY);
        EXPECT_TRUE(port.IsOpen());
        // One descriptor for the holder's terminal and one for /dev/null. A third would mean that
        // the refused Open of /dev/zero left something behind.
        EXPECT_EQ(OpenDescriptorCount(), descriptors + 2);
        // The holder has to let go first, or the Open that follows on the same terminal would be
        // refused as busy.
        holder.Close();
        port.Close();
        OpenForDownload(port);
        EXPECT_EQ(port.WriteByte(0x80), 1);
        // The destructor closes the port left open.
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_FALSE(Exclusive());
}

// Error totals as a test scripts them; a pseudo-terminal keeps none of its own.
class ScriptedLineErrors : public ILineErrorCounters {
public:
    // The descriptor is ignored. The change is made before the totals are copied out, so the read
    // numbered changeOnRead is the first to show it.
    bool Read(int, LineErrorCounts& out) override {
        ++reads;
        if (reads == changeOnRead) {
            change(counts);
        }
        out = counts;
        return true;
    }
    // They are not zero on purpose: a port that took any non-zero total for an error would fail on
    // its first transfer.
    LineErrorCounts counts{1, 2, 3, 4, 5};  // totals left from earlier use of the line
    int reads = 0;
    // The first read is number 1, so 0 means that no change is made during a read. With any other
    // value, change has to be set as well.
    int changeOnRead = 0;
    void (*change)(LineErrorCounts&) = nullptr;
};

TEST_F(SerialPortTest, LineErrorStopsEveryTransferUntilClose) {
    // Each row raises one total by one. The last row passes 2 as the parity flag, whose bit 0 is
    // clear, so parity errors are not checked and transfers must go on.
    const struct {
        const char* name;
        std::uint32_t parityCheck;
        void (*change)(LineErrorCounts&);
        bool latches;
    } cases[] = {
        {"framing", 0, [](LineErrorCounts& c) { ++c.frame; }, true},
        {"overrun", 0, [](LineErrorCounts& c) { ++c.overrun; }, true},
        {"break", 0, [](LineErrorCounts& c) { ++c.brk; }, true},
        {"buffer overrun", 0, [](LineErrorCounts& c) { ++c.bufOverrun; }, true},
        {"parity, checked", 1, [](LineErrorCounts& c) { ++c.parity; }, true},
        {"parity, not checked", 2, [](LineErrorCounts& c) { ++c.parity; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineErrors errors;
        PortDriver port(ui, errors);
        ASSERT_EQ(port.Open(pty.Path()), 1);
        ASSERT_EQ(port.Configure(19200, 8, c.parityCheck, kNoParity, kOneStopBit), 1);
        ASSERT_EQ(port.SetTimeouts(0, 100, 0, 0, 0), 1);
        // This succeeds before anything changes, which shows that the older totals are not held
        // against the port.
        ASSERT_EQ(port.WriteByte(0x80), 1);
        ASSERT_EQ(pty.Receive(1), std::vector<std::uint8_t>{0x80});

        // Raised between two transfers, so the next call finds it before it moves any data.
        c.change(errors.counts);
        // Two bytes, because in the row that does not latch both ReadByte calls below have to find
        // one.
        ASSERT_TRUE(pty.Send({0x55, 0x56}));
        std::uint8_t byte = 0xAA;
        const std::uint8_t block[2] = {1, 2};
        EXPECT_EQ(port.ReadByte(&byte), c.latches ? 0 : 1);
        EXPECT_EQ(port.WriteByte(0x80), c.latches ? 0 : 1);
        EXPECT_EQ(port.WriteBlock(2, block), c.latches ? 0 : 1);
        // Tried again after the writes: the totals have not moved since the first failure, so the
        // error must be remembered and not merely noticed once.
        EXPECT_EQ(port.ReadByte(&byte), c.latches ? 0 : 1);
        EXPECT_EQ(port.LineErrorLatched(), c.latches);
        EXPECT_TRUE(port.IsOpen());

        // A fresh opening starts clean.
        port.Close();
        ASSERT_EQ(port.Open(pty.Path()), 1);
        // The raised totals are still there, so a clean start means that the new opening measures
        // from them as they stand now.
        ASSERT_EQ(port.Configure(19200, 8, c.parityCheck, kNoParity, kOneStopBit), 1);
        EXPECT_FALSE(port.LineErrorLatched());
        EXPECT_EQ(port.WriteByte(0x80), 1);
        port.Close();
        // Bytes that were never read, such as 0x55 and 0x56 after a latched error, would otherwise
        // turn up in the next row on the same terminal.
        tcflush(pty.Master(), TCIOFLUSH);
        tcflush(pty.Board(), TCIOFLUSH);
    }
}

TEST_F(SerialPortTest, ByteThatCarriedTheErrorIsNotDelivered) {
    ScriptedLineErrors errors;
    errors.changeOnRead = 2;  // the look after the byte came: Configure, then the reply
    errors.change = [](LineErrorCounts& c) { ++c.frame; };
    PortDriver port(ui, errors);
    OpenForDownload(port);
    ASSERT_TRUE(pty.Send({0x55}));
    std::uint8_t byte = 0xAA;
    EXPECT_EQ(port.ReadByte(&byte), 0);
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(port.LineErrorLatched());
}

// An overrun can lose the reply itself: nothing comes, yet the line saw an error. The read that
// waited for it says so instead of plain silence, and nothing more goes out.
TEST_F(SerialPortTest, ReplyLostToALineErrorIsNoSilence) {
    ScriptedLineErrors errors;
    errors.changeOnRead = 2;  // the look after the wait: Configure, then the timed-out read
    errors.change = [](LineErrorCounts& c) { ++c.overrun; };
    PortDriver port(ui, errors);
    OpenForDownload(port);
    ASSERT_EQ(port.WriteByte(0x80), 1);
    ASSERT_EQ(pty.Receive(1), std::vector<std::uint8_t>{0x80});
    std::uint8_t byte = 0xAA;
    EXPECT_EQ(port.ReadByte(&byte), 0);
    EXPECT_TRUE(port.LineErrorLatched());
    EXPECT_EQ(port.WriteByte(0x80), 0);
    EXPECT_EQ(errors.reads, 2);  // the refused write did not look again
}

}  // namespace

// The settings a terminal program leaves on a line: cooked, echoing, at its own speed.
TEST_F(SerialPortTest, SettingsFoundAtOpenComeBackAtClose) {
    // One rate with a speed code and one without, since the second cannot be put back through the
    // standard codes alone.
    for (const std::uint32_t found : {2400U, 31250U}) {
        SCOPED_TRACE(found);
        termios cooked{};
        ASSERT_EQ(tcgetattr(pty.Board(), &cooked), 0);
        cooked.c_iflag |= ICRNL | IXON;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_cc[VMIN] = 1;
        ASSERT_EQ(tcsetattr(pty.Board(), TCSANOW, &cooked), 0);
        // Done after tcsetattr, which would otherwise put back the speed held in the structure
        // read above.
        ASSERT_TRUE(SetCustomLineSpeed(pty.Board(), found));
        termios before{};
        // Read back instead of reusing the structure above, so the comparison starts from what the
        // terminal actually holds, custom speed included.
        ASSERT_EQ(tcgetattr(pty.Board(), &before), 0);

        PortDriver port(ui);
        OpenForDownload(port, 19200);
        ASSERT_EQ(port.WriteByte(0x80), 1);
        ASSERT_EQ(port.Close(), 1);

        termios after{};
        ASSERT_EQ(tcgetattr(pty.Board(), &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_TRUE(
            std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(before.c_cc)));
        // Compared apart from the flags, which do not give the number of a rate without a speed
        // code.
        std::uint32_t speed = 0;
        ASSERT_TRUE(ReadLineSpeed(pty.Board(), speed));
        EXPECT_EQ(speed, found);
    }
}

TEST_F(SerialPortTest, CloseLeavesNoReplyForTheNextOpenerNorEchoesOne) {
    for (const bool echoing : {true, false}) {
        SCOPED_TRACE(echoing ? "found settings echo" : "found settings raw");
        termios found{};
        ASSERT_EQ(tcgetattr(pty.Board(), &found), 0);
        cfmakeraw(&found);
        if (echoing) {
            found.c_lflag |= ICANON | ECHO;
        }
        ASSERT_EQ(tcsetattr(pty.Board(), TCSANOW, &found), 0);

        PortDriver port(ui);
        OpenForDownload(port);
        ASSERT_EQ(port.WriteByte(0x80), 1);
        ASSERT_EQ(pty.Receive(1), std::vector<std::uint8_t>{0x80});
        // The answer, and one reply more that nobody reads.
        ASSERT_TRUE(pty.Send({0x55, 0x55}));
        std::uint8_t byte = 0;
        ASSERT_EQ(port.ReadByte(&byte), 1);
        ASSERT_EQ(port.Close(), 1);

        // The board's side sees nothing come back, and the next opener finds nothing waiting
        // (a raw line shows what a canonical one would hold back until a line end).
        EXPECT_TRUE(pty.Receive(1, 300).empty());
        termios raw{};
        ASSERT_EQ(tcgetattr(pty.Board(), &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(pty.Board(), TCSANOW, &raw), 0);
        int waiting = -1;
        ASSERT_EQ(ioctl(pty.Board(), FIONREAD, &waiting), 0);
        EXPECT_EQ(waiting, 0);
        tcflush(pty.Board(), TCIOFLUSH);
    }
}

TEST_F(SerialPortTest, OwnTerminalIsRefused) {
    const std::string path = pty.Path();
    const struct {
        const char* name;
        std::string port;
        bool controlling;  // else standard error is on the terminal
    } cases[] = {
        {"controlling terminal", path, true},
        {"controlling terminal as /dev/tty", "/dev/tty", true},
        {"standard error", path, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run in a child, because setsid and dup2 would change the session or standard error of
        // the test program itself. The result tells where it stopped: 10 to 12 for a failed
        // set-up, 1 when the port opened after all, 2 for a refusal with another error, and 0 for
        // the refusal wanted.
        const int status = RunInChild([&] {
            if (c.controlling) {
                // A new session takes the first terminal it opens as its controlling one.
                if (setsid() < 0) {
                    return 10;
                }
                // O_NOCTTY is left out on purpose, as it would keep the terminal from becoming the
                // controlling one.
                const int fd = open(path.c_str(), O_RDWR);
                if (fd < 0) {
                    return 11;
                }
                // The session keeps its controlling terminal without this descriptor, so the
                // refusal has to come from that tie alone.
                close(fd);
            } else if (dup2(pty.Board(), STDERR_FILENO) != STDERR_FILENO) {
                return 12;
            }
            RecordingUserInterface childUi;
            PortDriver port(childUi);
            if (port.Open(c.port) != 0) {
                return 1;
            }
            return port.LastError() == COwnTerminal::kError ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
    }
    // The same terminal is an ordinary port to a process that does not run in it.
    PortDriver port(ui);
    EXPECT_EQ(port.Open(path), 1);
}

// A device that another process holds open without a lock is opened and set up while the look
// for holders runs, but refused before the first byte: the write fails as the open of a held
// device does, naming the holder, with nothing sent and the line as it was found.
TEST_F(SerialPortTest, DeviceThatAnotherProcessHoldsIsRefusedBeforeAnythingIsSent) {
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Board(), &before), 0);
    const std::string path = pty.Path();
    {
        ChildProcess holder([&path] {
            return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? std::string("held") : "";
        });
        ASSERT_EQ(holder.Line(), "held");
        PortDriver port(ui);
        OpenForDownload(port);
        EXPECT_EQ(port.WriteByte(0x80), 0);
        EXPECT_EQ(port.LastError(), EBUSY);
        EXPECT_EQ(port.LastStatus().failure, LinkFailure::kOpen);
        ASSERT_TRUE(port.LastStatus().problem);
        const auto& holders = port.LastStatus().problem->holders;
        ASSERT_EQ(holders.size(), 1u);
        EXPECT_EQ(holders[0].pid, holder.Pid());
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(Exclusive());
        EXPECT_TRUE(pty.Receive(1, 200).empty()) << "a held device was sent to";
        termios after{};
        ASSERT_EQ(tcgetattr(pty.Board(), &after), 0);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
    PortDriver port(ui);
    OpenForDownload(port);
    EXPECT_EQ(port.WriteByte(0x80), 1) << "free again once the holder has gone";
}

TEST_F(SerialPortTest, LockFileIsHonouredAndOursLastsWhileOpen) {
    const std::string directory = CUucpLock::DefaultDirectories().front();
    // Lock directories are often writable for certain users only, so the test is skipped there and
    // not failed.
    if (access(directory.c_str(), W_OK) != 0) {
        GTEST_SKIP() << directory << " is not this user's to write";
    }
    const std::string lockPath = directory + "/" + CUucpLock::LockName(pty.Path());
    {
        PortDriver port(ui);
        ASSERT_EQ(port.Open(pty.Path()), 1);
        std::ifstream lock(lockPath);
        int pid = 0;
        // The lock file holds the process id as text, which the stream reads past any leading
        // blanks.
        EXPECT_TRUE(lock >> pid);
        EXPECT_EQ(pid, getpid());
        port.Close();
        EXPECT_NE(access(lockPath.c_str(), F_OK), 0);
    }
    // Supplies the id of a second process, so that the lock written below names an owner other
    // than this test.
    ChildProcess other([] { return std::string("ready"); });
    {
        // The inner scope closes the stream, which puts the text into the file before the port
        // looks at it.
        std::ofstream lock(lockPath);
        char text[16];
        // The number is right-aligned in ten columns: 4321 becomes six blanks, four digits and a
        // newline. With the final zero that makes 12 characters, which fit into the 16.
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(other.Pid()));
        lock << text;
    }
    PortDriver port(ui);
    // The first port is closed and the child never opened the terminal, so the lock file is the
    // only reason left for a refusal.
    EXPECT_EQ(port.Open(pty.Path()), 0);
    EXPECT_EQ(port.LastError(), EBUSY);
    // The test wrote this lock itself, so no port will remove it; left in place, it could block a
    // later run that gets the same terminal name.
    unlink(lockPath.c_str());
}

TEST_F(SerialPortTest, WriteTellsADeviceThatHasGoneFromAWriteThatTimedOut) {
    {
        PortDriver port(ui);
        OpenForDownload(port);
        ASSERT_EQ(port.SetTimeouts(0, 100, 0, 1, 200), 1);
        std::vector<std::uint8_t> block(255, 0x5A);
        int result = 1;
        // Fills the line until a write has to wait and runs out of time; the master is still open,
        // so the device counts as present.
        for (int i = 0; i < 4000 && result == 1; ++i) {
            result = port.WriteBlock(255, block.data());
        }
        ASSERT_EQ(result, 0);
        EXPECT_FALSE(port.DeviceGone());
        EXPECT_EQ(port.LastError(), ETIMEDOUT);
    }
    // The first port was closed on leaving its scope. Were it still alive, this second opening of
    // the same terminal would be refused.
    PortDriver port(ui);
    OpenForDownload(port);
    // The far end goes away after the set-up, so the write is the call that discovers it and has
    // to report EIO, not ETIMEDOUT.
    pty.CloseMaster();
    const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(port.WriteBlock(8, block), 0);
    EXPECT_TRUE(port.DeviceGone());
    EXPECT_EQ(port.LastError(), EIO);
    port.Close();
    EXPECT_TRUE(port.DeviceGone()) << "the reason stays for the caller to explain";
}

TEST_F(SerialPortTest, ReadTellsADeviceThatHasGoneFromSilence) {
    const struct {
        const char* name;
        bool hangUp;
        LinkFailure failure;
        int error;
    } cases[] = {
        {"silence", false, LinkFailure::kTimedOut, ETIMEDOUT},
        {"hung up", true, LinkFailure::kRead, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal line;
        ASSERT_TRUE(line.Ready());
        PortDriver port(ui);
        ASSERT_EQ(port.Open(line.Path()), 1);
        ASSERT_EQ(port.Configure(19200, 8, 0, 0, 0), 1);
        ASSERT_EQ(port.SetTimeouts(0, 100, 0, 0, 0), 1);
        if (c.hangUp) {
            line.CloseMaster();
        }
        std::uint8_t byte = 0xAA;
        EXPECT_EQ(port.ReadByte(&byte), 0);
        EXPECT_EQ(port.LastStatus().failure, c.failure);
        EXPECT_EQ(port.LastError(), c.error);
        EXPECT_EQ(port.LastStatus().TimedOut(), !c.hangUp);
        EXPECT_EQ(port.DeviceGone(), c.hangUp);
        port.Close();
    }
}
