#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "download/outcome_table.h"
#include "download/port_problem.h"
#include "session/board_result.h"

// What one board's session tells while it runs, as plain values that may be handed to any
// thread: each front end shows them its own way (the window's bar and boxes, the command line's
// bar and lines, a line per port).

// The session starts with the port as named, before it is opened.
struct SessionStarted {
    std::string port;
};
// The bar comes up (before the port is opened) ...
struct ProgressShown {};
// ... moves: refresh is true for each step of the scan and the routine, false for the final
// header's position; wireBytes counts both ways so far ...
struct ProgressMoved {
    int position = 0;
    std::uint64_t wireBytes = 0;
    bool refresh = false;
};
// ... and goes.
struct ProgressHidden {};
// The HEX reader's text, for standard output.
struct ReaderText {
    std::string text;
};
// One line of the trace of every call, block and reply on the line (when the trace is on).
struct TraceLine {
    std::string line;
};
// The last event: how the download went.
struct SessionFinished {
    BoardResult result;
};

using SessionEvent = std::variant<SessionStarted, ProgressShown, ProgressMoved, ProgressHidden,
                                  ReaderText, TraceLine, SessionFinished>;

// What must be answered before the session goes on. The port's own box comes while the port
// still holds the device; the download's failure box while the bar is still shown; the file's
// box and the question about a file with problems once the target has answered.
struct SessionPrompt {
    enum class Kind { kPortBox, kFailureBox, kFileBox, kQuestion };

    Kind kind = Kind::kFailureBox;
    // A question has the warning icon, is owned by the main window and offers Yes and No, No
    // the default.
    MessageSpec message;
    // The system's reason behind a box, offered on request; empty when there is none.
    std::string details;
    // The port's problem behind a box, as the port found it, for a front end that words the
    // box's headline itself; null when there is none.
    std::shared_ptr<const PortProblem> problem = nullptr;
};

// Receives a session's events and answers its prompts. Both are called on the session's own
// thread, in the order things happen; an implementation that shows them elsewhere hands them to
// its own thread, and for a prompt waits there for the answer before it returns.
class ISessionObserver {
public:
    virtual ~ISessionObserver() = default;
    virtual void Notify(const SessionEvent& event) = 0;
    // True for Yes to a question; a box's answer is its closing and returns true.
    virtual bool Ask(const SessionPrompt& prompt) = 0;
};
