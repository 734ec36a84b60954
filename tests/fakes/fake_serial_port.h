#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "download/byte_link.h"

// A serial port that records every call and answers reads from a script. Each write can queue
// replies through onWrite, which lets a test play the target.
class FakeSerialPort : public IByteLink {
public:
    explicit FakeSerialPort(std::vector<std::string>* sharedEvents = nullptr)
        : m_events(sharedEvents != nullptr ? sharedEvents : &ownEvents) {}

    LinkStatus Open(const std::string& portName) override {
        openedName = portName;
        ++openCount;
        m_events->push_back("open");
        if (failOpen) {
            return LinkStatus::Failed(LinkFailure::kOpen, openError);
        }
        isOpen = true;
        return LinkStatus::Success();
    }
    LinkStatus Configure(const LineSettings& line) override {
        configured = {line.baudRate, line.dataBits, line.parityCheck ? 1u : 0u,
                      static_cast<std::uint8_t>(line.parity),
                      static_cast<std::uint8_t>(line.stopBits)};
        configuredLines = {line.dtrOn, line.rtsOn};
        m_events->push_back("configure");
        if (failConfigure) {
            // As the real port: the failure comes back with the device still held.
            return LinkStatus::Failed(LinkFailure::kSetState, EINVAL);
        }
        return LinkStatus::Success();
    }
    LinkStatus SetTimeouts(const LineTimeouts& t) override {
        timeouts = {t.readInterval, t.readTotalMultiplier, t.readTotalConstant,
                    t.writeTotalMultiplier, t.writeTotalConstant};
        m_events->push_back("timeouts");
        // Reading the time-outs fails: no box of the port's own, the device stays open.
        return failTimeouts ? LinkStatus::Failed(LinkFailure::kGetTimeouts, EIO)
                            : LinkStatus::Success();
    }
    LinkStatus WriteByte(std::uint8_t byte) override {
        written.push_back({byte});
        m_events->push_back("write");
        if (onWrite) {
            onWrite(written.back());
        }
        return failWriteByte ? LinkStatus::Failed(LinkFailure::kWrite, EIO) : LinkStatus::Success();
    }
    LinkStatus WriteBlock(const std::uint8_t* data, std::uint8_t count) override {
        written.emplace_back(data, data + count);
        m_events->push_back("write");
        if (onWrite) {
            onWrite(written.back());
        }
        return blockWriteError != 0 ? LinkStatus::Failed(LinkFailure::kWrite, blockWriteError)
                                    : LinkStatus::Success();
    }
    LinkStatus ReadByte(std::uint8_t& byte) override {
        byte = 0;
        ++readCount;
        if (recordReads) {
            m_events->push_back("read");
        }
        if (replies.empty()) {
            // The read waited its reply time in vain.
            if (readError == 0) {
                clock += std::chrono::milliseconds(timeouts.size() > 1 ? timeouts[1] : 0);
            }
            return readError != 0 ? LinkStatus::Failed(LinkFailure::kRead, readError)
                                  : LinkStatus::Failed(LinkFailure::kTimedOut, ETIMEDOUT);
        }
        byte = replies.front();
        replies.pop_front();
        return LinkStatus::Success();
    }
    LinkStatus SetModemLine(ModemLine line, bool on) override {
        m_events->push_back(std::string(line == ModemLine::kDtr ? "dtr " : "rts ") +
                            (on ? "on" : "off"));
        return modemLineError != 0 ? LinkStatus::Failed(LinkFailure::kModemLine, modemLineError)
                                   : LinkStatus::Success();
    }
    // Records "sole use" when recordSoleUse is set; heldBy makes it find the device held, closing
    // it the way the real port does.
    LinkStatus ConfirmSoleUse() override {
        if (recordSoleUse) {
            m_events->push_back("sole use");
        }
        if (!soleUseKnown && onSoleUseWait) {
            onSoleUseWait();
        }
        soleUseKnown = true;
        if (heldBy == 0) {
            return LinkStatus::Success();
        }
        Close();
        auto problem = std::make_shared<PortProblem>();
        problem->kind = PortProblem::Kind::kHeldByProcess;
        problem->devicePath = DevicePath();
        problem->error = EBUSY;
        problem->holders.push_back({heldBy, "screen"});
        return LinkStatus::Failed(LinkFailure::kOpen, EBUSY, std::move(problem));
    }
    bool SoleUseKnown() const override { return soleUseKnown; }
    LinkStatus DiscardInput() override {
        m_events->push_back("discard");
        discarded.insert(discarded.end(), replies.begin(), replies.end());
        replies.clear();
        if (onDiscard) {
            onDiscard();
        }
        return LinkStatus::Success();
    }
    // Scripted replies may stand for answers still to come; with repliesArrived they are bytes
    // that have arrived, and are found waiting.
    LinkStatus InputWaiting(std::size_t& count) override {
        count = repliesArrived ? replies.size() : 0;
        return LinkStatus::Success();
    }
    void KeepModemLinesAtClose() override { m_events->push_back("keep lines"); }
    void Close() override {
        ++closeCalls;
        m_events->push_back("close");
        if (isOpen) {
            isOpen = false;
            ++releases;
        }
    }
    std::string DevicePath() const override { return "/dev/fake"; }
    // The line's own time: it passes only while a read waits in vain.
    std::chrono::steady_clock::time_point Now() const override { return clock; }

    struct Config {
        std::uint32_t baud;
        std::uint8_t byteSize;
        std::uint32_t parityCheck;
        std::uint8_t parity;
        std::uint8_t stopBits;
    };

    // The levels the last Configure asked DTR and RTS to take.
    struct Lines {
        bool dtrOn;
        bool rtsOn;
        bool operator==(const Lines&) const = default;
    };
    Lines configuredLines{};

    bool failOpen = false;
    int openError = EBUSY;
    bool failConfigure = false;
    bool failTimeouts = false;
    bool failWriteByte = false;
    int blockWriteError = 0;     // errno every block write fails with; 0: writes succeed
    int modemLineError = 0;      // errno every change of a modem line fails with; 0: they succeed
    bool recordReads = false;    // reads go into the events too
    bool recordSoleUse = false;  // the question for other holders goes into the events too
    int heldBy = 0;              // pid of another program holding the device; 0: none
    bool soleUseKnown = true;    // false: the look for holders is still running after Open
    std::function<void()> onSoleUseWait;  // while the look is waited for
    int readError = 0;  // errno a read fails with when no reply waits; 0: it times out
    std::function<void()> onDiscard;  // after the receive queue was emptied
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;
    std::deque<std::uint8_t> replies;

    std::string openedName;
    int openCount = 0;
    Config configured{};
    std::vector<std::uint32_t> timeouts;
    std::vector<std::vector<std::uint8_t>> written;  // one entry per write call
    int readCount = 0;
    bool repliesArrived = false;
    std::vector<std::uint8_t> discarded;  // replies the loader dropped unread
    int closeCalls = 0;
    int releases = 0;  // closes that found the port open
    bool isOpen = false;
    std::chrono::steady_clock::time_point clock;
    std::vector<std::string> ownEvents;

private:
    std::vector<std::string>* m_events;
};
