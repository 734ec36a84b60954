#pragma once

#include <optional>
#include <string>

#include "download/port_problem_wording.h"
#include "download/transfer.h"

// The icon of a message box: the download's failures use both, the port's own boxes only the
// error icon.
enum class MessageIcon { kError, kWarning };

// Who owns a message box. The download's boxes are owned by the main window, which takes no
// input meanwhile; the serial port's own boxes have no owner window.
enum class MessageOwner { kMainWindow, kNone };

struct MessageSpec {
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageOwner owner;
};

// What the user is told about one download's ending: the window shows the boxes in this order,
// the command line prints their texts and the reason line. One table for both front ends, so
// they cannot drift apart; the port's problems in the reason line are worded by the front end.
struct OutcomeMessages {
    std::optional<MessageSpec> portBox;  // the serial port's own box, shown first
    std::optional<MessageSpec> box;      // the download's own box
    // One line with the system's reason and what to do about it; empty when there is none.
    std::string reason;
};

class COutcomeTable {
public:
    static OutcomeMessages Describe(const TransferOutcome& outcome,
                                    const IPortProblemWording& wording);
    // The reason line behind a failure of the link, in the front end's words: the problem the
    // link found, else the system's error on the device; empty when there is neither.
    static std::string LinkReason(const LinkStatus& status, const std::string& devicePath,
                                  const IPortProblemWording& wording);
    // The ending's name in a board's record: "success", "open-failed", "no-answer", ...
    static const char* Name(TransferEnd end);
    // The serial port's own box for a failure of its own, if it has one.
    static std::optional<MessageSpec> PortBox(LinkFailure failure);
    // "header 1234", "data block 1234-1273", "final header".
    static std::string BlockName(const TransferOutcome& outcome);
    // Where a stop on request ended the download, and whether the target holds part of the
    // program then.
    static std::string InterruptedReason(const TransferOutcome& outcome);
    // Why the reset failed: the command's ending, or the modem line the port refused.
    static std::string ResetReason(const TransferOutcome& outcome);
};
