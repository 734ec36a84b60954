#include "download/outcome_table.h"

#include <cstdio>
#include <cstring>

#include "download/protocol.h"

namespace {

struct Row {
    TransferEnd end;
    const char* name;  // the ending in a board's record, for scripts
    const char* text;  // nullptr: no box of the download's own
    const char* caption;
    MessageIcon icon;
};

constexpr const char* kErrorCaption = "Error";

// The download's endings and their boxes, each owned by the main window.
constexpr Row kRows[] = {
    {TransferEnd::kSuccess, "success", nullptr, nullptr, MessageIcon::kError},
    {TransferEnd::kOpenFailed, "open-failed",
     "Cannot open Communication Port.\nPort probably occupied. Watch out for other applications.",
     kErrorCaption, MessageIcon::kError},
    {TransferEnd::kConfigureFailed, "configure-failed", "Cannot Configure Communication Port",
     kErrorCaption, MessageIcon::kError},
    {TransferEnd::kTimeoutsFailed, "timeouts-failed", "Cannot Configure Communication Timeouts",
     kErrorCaption, MessageIcon::kError},
    {TransferEnd::kSyncWriteFailed, "sync-write-failed", "Cannot Write to Port", kErrorCaption,
     MessageIcon::kError},
    {TransferEnd::kNoAnswer, "no-answer",
     "Timeout on getting Response. Please press reset on hardware \nand ensure that you have "
     "connected the hardware. Check setup.",
     "Timeout", MessageIcon::kWarning},
    {TransferEnd::kWrongAcknowledge, "wrong-acknowledge", "Wrong acknowledge byte received.",
     "Achnowledge", MessageIcon::kWarning},
    {TransferEnd::kNoFile, "no-file", nullptr, nullptr, MessageIcon::kWarning},
    {TransferEnd::kBlockFailed, "block-failed", "Data trasmission failed.", kErrorCaption,
     MessageIcon::kWarning},
    // Stopped on request, or never started: no box of the download's own, only the reason.
    {TransferEnd::kInterrupted, "interrupted", nullptr, nullptr, MessageIcon::kWarning},
    {TransferEnd::kNotStarted, "not-started", nullptr, nullptr, MessageIcon::kError},
    // A reset the user asked for that did not happen: the board may still run its program.
    {TransferEnd::kResetFailed, "reset-failed", "Cannot reset the board.", kErrorCaption,
     MessageIcon::kError},
};

// The system's words for the error behind a failure of the link: its own text where the link
// found one, else the text of the error number.
std::string ErrorText(const LinkStatus& status) {
    if (status.problem && !status.problem->systemText.empty()) {
        return status.problem->systemText;
    }
    return std::strerror(status.error);
}

}  // namespace

// The serial port's own boxes, shown before the download's box for the same failure.
std::optional<MessageSpec> COutcomeTable::PortBox(LinkFailure failure) {
    switch (failure) {
        case LinkFailure::kGetState:
            return MessageSpec{"GetCommState Error", "Error", MessageIcon::kError,
                               MessageOwner::kNone};
        case LinkFailure::kSetState:
            return MessageSpec{"SetCommState Error", "Error", MessageIcon::kError,
                               MessageOwner::kNone};
        case LinkFailure::kSetTimeouts:
            return MessageSpec{"StCommTimeouts function failed", "Com Port Error",
                               MessageIcon::kError, MessageOwner::kNone};
        default:
            return std::nullopt;
    }
}

std::string COutcomeTable::LinkReason(const LinkStatus& status, const std::string& devicePath,
                                      const IPortProblemWording& wording) {
    if (status.problem) {
        return wording.Reason(*status.problem);
    }
    if (status.error != 0) {
        return devicePath + ": " + ErrorText(status) + ".";
    }
    return {};
}

std::string COutcomeTable::BlockName(const TransferOutcome& outcome) {
    const int payload = outcome.blockLength - kDataBlockOverhead;
    char text[64];
    switch (outcome.blockKind) {
        case CDownloadPlan::BlockKind::kHeader:
            std::snprintf(text, sizeof text, "header %04X",
                          static_cast<unsigned>(outcome.blockAddress));
            break;
        case CDownloadPlan::BlockKind::kData:
            std::snprintf(text, sizeof text, "data block %04X-%04X",
                          static_cast<unsigned>(outcome.blockAddress),
                          static_cast<unsigned>(outcome.blockAddress + payload - 1));
            break;
        case CDownloadPlan::BlockKind::kFinal:
            return "final header";
    }
    return text;
}

const char* COutcomeTable::Name(TransferEnd end) {
    for (const Row& row : kRows) {
        if (row.end == end) {
            return row.name;
        }
    }
    return "unknown";
}

std::string COutcomeTable::ResetReason(const TransferOutcome& outcome) {
    const ResetChoice& reset = outcome.reset;
    if (outcome.resetCommandEnd) {
        return "the reset command '" + reset.command + "' " +
               CShellCommand::Describe(*outcome.resetCommandEnd,
                                       std::chrono::milliseconds(reset.timeoutMs)) +
               "; nothing was sent.";
    }
    std::string line = ResetChoice::LineName(reset.line);
    for (char& c : line) {
        c = static_cast<char>(c - 'a' + 'A');
    }
    if (outcome.restartFailed) {
        return outcome.devicePath + ": cannot set " + line + " to restart the board (" +
               ErrorText(outcome.link) + "); the program was loaded.";
    }
    return outcome.devicePath + ": cannot set " + line + " to reset the board (" +
           ErrorText(outcome.link) + "); nothing was sent.";
}

std::string COutcomeTable::InterruptedReason(const TransferOutcome& outcome) {
    if (outcome.blockIndex < 0) {
        return "stopped on request before the sync byte; nothing was sent.";
    }
    // The stop is taken before a copy goes out, never while one is on the line: a block none of
    // whose copies went out was never sent, and one that did go out unanswered may have been
    // taken all the same.
    const bool sent = outcome.transmissions > 0;
    std::string text = std::string("stopped on request ") + (sent ? "while" : "before") + " the " +
                       BlockName(outcome) + " was sent; ";
    if (outcome.dataBlocksAccepted > 0) {
        return text + "the target holds part of the program.";
    }
    if (sent && outcome.blockKind == CDownloadPlan::BlockKind::kData && !outcome.routineBlock) {
        return text + "the target may hold part of the program.";
    }
    return text + "the target holds none of the program.";
}

OutcomeMessages COutcomeTable::Describe(const TransferOutcome& outcome,
                                        const IPortProblemWording& wording) {
    OutcomeMessages messages;
    for (const Row& row : kRows) {
        if (row.end == outcome.end && row.text != nullptr) {
            messages.box = MessageSpec{row.text, row.caption, row.icon, MessageOwner::kMainWindow};
        }
    }
    switch (outcome.end) {
        case TransferEnd::kSuccess:
        case TransferEnd::kNoFile:
            break;
        case TransferEnd::kOpenFailed:
            messages.reason = LinkReason(outcome.link, outcome.devicePath, wording);
            break;
        case TransferEnd::kConfigureFailed:
        case TransferEnd::kTimeoutsFailed:
        case TransferEnd::kSyncWriteFailed:
            messages.portBox = PortBox(outcome.link.failure);
            messages.reason = LinkReason(outcome.link, outcome.devicePath, wording);
            break;
        case TransferEnd::kNoAnswer:
            messages.reason = "no reply to the sync byte on " + outcome.devicePath + " within " +
                              std::to_string(kReplyTimeoutMs) + " ms.";
            break;
        case TransferEnd::kWrongAcknowledge: {
            if (outcome.unaskedReply) {
                char text[240];
                std::snprintf(text, sizeof text,
                              "the target answered the sync byte with %02X and then %02X, one byte "
                              "more than its loader sends; a baud rate other than the target's, "
                              "or another device on the line, often gives this.",
                              kAcknowledgeByte, *outcome.unaskedReply);
                messages.reason = text;
                break;
            }
            if (!outcome.lastReply) {
                messages.reason =
                    "the target's answer arrived garbled (a framing, parity or overrun error on " +
                    outcome.devicePath + "); a baud rate other than the target's often gives this.";
                break;
            }
            char text[160];
            std::snprintf(text, sizeof text,
                          "the target answered %02X instead of %02X; a baud rate other than the "
                          "target's often gives this.",
                          *outcome.lastReply, kAcknowledgeByte);
            messages.reason = text;
            break;
        }
        case TransferEnd::kBlockFailed: {
            if (outcome.unaskedReply && outcome.lostReplies > 0) {
                // A reply given up on as lost came after all, answering a transmission long gone.
                char text[64];
                std::snprintf(text, sizeof text, "a late reply (%02X)", *outcome.unaskedReply);
                messages.reason =
                    std::string(text) + " came before the " + BlockName(outcome) +
                    " was sent, after the download had given up waiting for it: the target's "
                    "replies no longer match the blocks sent, so the download stopped rather than "
                    "take them for later blocks. Press reset on the board and download again.";
            } else if (outcome.unaskedReply) {
                char text[64];
                std::snprintf(text, sizeof text, "a byte (%02X)", *outcome.unaskedReply);
                messages.reason =
                    std::string(text) + " came before the " + BlockName(outcome) +
                    " was sent, answering none of the blocks: the target's replies no longer "
                    "tell which blocks it accepted, so the download stopped. Press reset on the "
                    "board and download again.";
            } else if (!outcome.link.Ok()) {
                messages.reason = outcome.devicePath + ": " + ErrorText(outcome.link) +
                                  "; the device went away while the " + BlockName(outcome) +
                                  " was sent (was it unplugged?).";
            } else {
                messages.reason = "the target accepted none of " +
                                  std::to_string(outcome.transmissions) + " transmissions of the " +
                                  BlockName(outcome) + ".";
            }
            break;
        }
        case TransferEnd::kInterrupted:
            messages.reason = InterruptedReason(outcome);
            break;
        case TransferEnd::kResetFailed:
            messages.reason = ResetReason(outcome);
            break;
        case TransferEnd::kNotStarted:
            messages.reason =
                std::string("the download could not be started: ") + ErrorText(outcome.link) + ".";
            break;
    }
    return messages;
}
