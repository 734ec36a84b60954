#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/unique_fd.h"

// The board's reset input, wired to a modem line of the host's adapter, whose level changes
// arrive from outside as text lines on a FIFO: "dtr 1", "dtr 0", "rts 1", "rts 0" (1: the line
// is high, as the adapter reports it). A follower of an emulated adapter's control requests
// writes them. The board is held in reset while the chosen line is at the chosen level and
// starts its bootstrap loader when the line leaves it; until a first change of the chosen line
// arrives its level is taken to be the other one.
class CResetFollower {
public:
    enum class ELine { kDtr, kRts };
    struct Wiring {
        ELine line = ELine::kDtr;
        bool resetHigh = true;  // held in reset while the line is high (else while it is low)
    };
    struct Event {
        enum class EKind { kEnterReset, kLeaveReset, kOtherLine, kNotALineChange };
        EKind kind;
        std::string text;  // the line as it arrived
    };

    explicit CResetFollower(Wiring wiring) : m_wiring(wiring) {}
    ~CResetFollower();
    CResetFollower(const CResetFollower&) = delete;
    CResetFollower& operator=(const CResetFollower&) = delete;

    // Opens the FIFO at path, creating it when there is none (and removing it again at the
    // end); on failure returns false and leaves the reason in Error().
    bool Open(const std::string& path);
    // To wait on: readable when lines have arrived; -1 when not open.
    int Fd() const { return m_fifo.Get(); }
    const std::string& Error() const { return m_error; }

    // Reads what has arrived without waiting and returns what it meant, in order.
    std::vector<Event> Take();
    // What bytes from the FIFO mean, for Take and for tests: whole lines only, the rest kept for
    // the next bytes; a line longer than any change is dropped.
    std::vector<Event> Feed(const char* bytes, std::size_t count);

    bool InReset() const { return m_inReset; }

private:
    void Line(const std::string& text, std::vector<Event>& events);

    Wiring m_wiring;
    CUniqueFd m_fifo;
    std::string m_createdPath;  // the FIFO this object made, removed when it goes
    std::string m_partial;      // a line not ended yet
    bool m_overlong = false;    // the line being received is too long and is dropped
    bool m_inReset = false;
    std::string m_error;
};
