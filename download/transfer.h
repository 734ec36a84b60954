#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/shell_command.h"
#include "download/byte_link.h"
#include "download/download_plan.h"
#include "download/protocol.h"
#include "download/reset_choice.h"

// How a download ended: success, or the step at which it failed.
enum class TransferEnd {
    kSuccess,
    kOpenFailed,
    kConfigureFailed,
    kTimeoutsFailed,
    kSyncWriteFailed,
    kNoAnswer,
    kWrongAcknowledge,
    kNoFile,       // nothing to send: no file chosen, the file could not be read, or refused
    kBlockFailed,  // a block not accepted within the transmission limit
    kInterrupted,  // stopped on request before the sync byte or a block went out
    kNotStarted,   // the board's download could not be started at all (no thread for it)
    kResetFailed,  // the board could not be reset as asked (restartFailed: after the download)
};

// What happened in one download, for the front end to show and for scripts to report.
struct TransferOutcome {
    TransferEnd end = TransferEnd::kSuccess;
    std::string devicePath;
    // The link call behind a port failure (open, configure, time-outs, sync write), or the last
    // failed write of a block that ended the download because the device went away.
    LinkStatus link;
    // The reset the download was asked to make, and, when it ran, how its command ended
    // (kResetFailed with no command end: the modem line could not be set, see link).
    ResetChoice reset;
    std::optional<ShellCommandEnd> resetCommandEnd;
    // kResetFailed after every block went through: the pulse that restarts the board after the
    // download (ResetChoice::After::kReset) could not be made; the program was loaded.
    bool restartFailed = false;
    // The last reply byte that came back, if any did.
    std::optional<std::uint8_t> lastReply;
    // A byte found waiting before a block went out, which no transmission asked for: the
    // target's replies no longer tell which block they answer (kWrongAcknowledge before the
    // first block, else kBlockFailed for the block that was not sent).
    std::optional<std::uint8_t> unaskedReply;
    // kBlockFailed: the block (its index in the plan, kind and address) and how often it went out.
    int blockIndex = -1;
    CDownloadPlan::BlockKind blockKind = CDownloadPlan::BlockKind::kFinal;
    int blockAddress = 0;
    bool routineBlock = false;
    int blockLength = 0;  // bytes of the block on the wire
    int transmissions = 0;
    // The program's data blocks the target accepted before the download ended (the routine's
    // are not the program's): whether it holds part of the program.
    int dataBlocksAccepted = 0;
    // Transmissions of every block of the download in all, repetitions included.
    int blockTransmissions = 0;
    // Transmissions whose reply never came within the late-reply limit and was given up on as
    // lost. A byte that comes after such a give-up answers a transmission long gone: the
    // target's replies no longer match the blocks sent (then unaskedReply holds it).
    int lostReplies = 0;
    // Bytes on the wire both ways (the stray-byte read's byte included when one came).
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;

    bool Succeeded() const { return end == TransferEnd::kSuccess; }
};

// What a transfer tells while it runs, at the moments its front end shows them: the bar, the
// port's own failure while the port still holds the device, and the failure that ends the
// download while the bar is still up. Each call returns before the transfer goes on, so a front
// end that asks the user something waits for the answer there.
class ITransferObserver {
public:
    virtual ~ITransferObserver() = default;
    virtual void ShowProgress() = 0;
    // The bar moves to position; stepDone tells that a step of the scan or the routine is done
    // (every position but the final header's).
    virtual void MoveProgress(int position, bool stepDone) = 0;
    virtual void HideProgress() = 0;
    // Reading or setting the line's state, or setting the time-outs, failed (status says which):
    // the device is still held, and is closed as soon as this returns.
    virtual void PortFailed(const LinkStatus& status) { static_cast<void>(status); }
    // A failure ends the download: before the bar is hidden and the port let go.
    virtual void DownloadFailed(const TransferOutcome& outcome) { static_cast<void>(outcome); }
};

// Sends a plan over a byte link: opens and sets up the port, wakes the bootstrap loader with the
// sync byte, takes the plan (after the target has answered, so a file is read only for a target
// that is there), sends every block under the acknowledge rule and closes the port. Holds no
// state beyond one run, so two transfers on two links may run at once on two threads.
class CTransfer {
public:
    // Gives the plan to send, called once the target has answered the sync byte (so that the
    // file is read only for a target that is there); nothing when there is nothing to send (the
    // download then ends as kNoFile without a message of its own).
    using PlanSource = std::function<std::optional<CDownloadPlan>()>;

    // observer hears the run's progress and failures; both must outlive the transfer.
    CTransfer(IByteLink& link, ITransferObserver& observer);

    // With keep true, a download that succeeds leaves the port open and set up for the caller
    // to close: a terminal that follows the download then sees the program's first bytes, and
    // the modem lines are not dropped (which resets many boards) between the two.
    void KeepOpenAfterSuccess(bool keep) { m_keepOpen = keep; }

    // A stop requested through stop ends the download before the sync byte or the next
    // transmission of a block goes out (kInterrupted): the port is closed, which puts its line
    // settings back and removes its lock, and then the bar is hidden. Nothing more is sent.
    void SetStopToken(std::stop_token stop) { m_stop = std::move(stop); }

    // Runs a reset command to its end or its time limit; the system's shell by default.
    using CommandRunner = std::function<ShellCommandEnd(
        const std::string& command, std::chrono::milliseconds timeout, std::stop_token stop)>;
    // Waits while a modem line is held; a sleep by default.
    using Pause = std::function<void(std::chrono::milliseconds)>;
    // A reply that comes this long after its transmission left the line is taken as lost: three
    // reply times, past the longest latency a USB adapter's timer adds (255 ms) to a reply.
    static constexpr std::chrono::milliseconds kLateReplyLimit{3 * kReplyTimeoutMs};

    // Resets the board as reset says once the line is set up, before the stray-byte read: the
    // line is put to its resting level, held at the pulse's level for the width, put back and
    // left to rest for the width again (the board's loader starts meanwhile); then the command
    // runs. A reset that fails ends the download as kResetFailed before anything is sent.
    void SetReset(ResetChoice reset) { m_reset = std::move(reset); }
    void SetResetTools(CommandRunner runner, Pause pause) {
        m_runCommand = std::move(runner);
        m_pause = std::move(pause);
    }

    TransferOutcome Run(const std::string& portName, std::int32_t baudRate,
                        const PlanSource& planSource);

    // The line every download asks for: 8 data bits, no parity, one stop bit at baudRate.
    static LineSettings DownloadLine(std::int32_t baudRate);
    // A one-byte read waits at most the reply time; writes have no time limit.
    static LineTimeouts DownloadTimeouts();

private:
    // Opens and sets up the line and resets the board; false when the download has ended
    // (outcome says how, everything shown and the port let go).
    bool OpenLine(const std::string& portName, std::int32_t baudRate, TransferOutcome& outcome);
    // Empties the receive queue, makes the stray-byte read and exchanges the sync byte; false as
    // OpenLine.
    bool Handshake(TransferOutcome& outcome);
    // Sends the plan's blocks with the bar's steps between them, and ends the download.
    void SendPlan(const CDownloadPlan& plan, TransferOutcome& outcome);
    // Takes the port's answer to its look for other holders; false when the device is held,
    // which ends the download as an open that finds it so.
    bool ConfirmSoleUse(TransferOutcome& outcome);
    // A failure of the line's set-up that the port's own box tells of: shown while the device
    // is still held, which is then let go.
    void PortFailed(const LinkStatus& status);
    // Ends the download at end with its box while the bar is up, then hides the bar and closes
    // the port (the order of the set-up and the handshake).
    void CleanUp(TransferEnd end, TransferOutcome& outcome);
    // Ends the download on a stop request.
    void Interrupted(TransferOutcome& outcome);
    // Sends one block under the acknowledge rule; true when the target accepted it. False as
    // well when a stop was requested before a transmission (outcome.end then says so), and
    // when a byte that no transmission asked for waits before the block goes out
    // (outcome.unaskedReply).
    bool SendBlock(const CDownloadPlan::Block& block, TransferOutcome& outcome);
    // After an acknowledge that may have answered an earlier copy of the block, takes the
    // replies still owed to its copies, until none is owed or the late-reply limit after the
    // last copy has passed (the rest are lost). False when one of them refused its copy, or
    // when the device went away (outcome.link).
    bool TakeOwedReplies(int owed, std::chrono::steady_clock::time_point lastCopyLeft,
                         bool& deviceGone, TransferOutcome& outcome);
    // Reads one reply; counts it in outcome.
    LinkStatus ReadReply(std::uint8_t& reply, TransferOutcome& outcome);
    // The reset as asked; false when it failed (outcome says how) or a stop came during it.
    bool ResetBoard(TransferOutcome& outcome);
    // One pulse of the reset line, its width and polarity as asked; false when the line could
    // not be set (outcome.link says why).
    bool PulseResetLine(TransferOutcome& outcome);
    // What the modem lines do once every block went through, before the close: as the line's
    // settings say, left where they are, or the reset pulse once more to start the program and
    // then left. False when that pulse failed.
    bool AfterDownload(TransferOutcome& outcome);

    IByteLink& m_link;
    ITransferObserver& m_observer;
    bool m_keepOpen = false;
    bool m_soleUseConfirmed = false;  // this run has the port's answer that the device is ours
    std::stop_token m_stop;
    ResetChoice m_reset;
    CommandRunner m_runCommand;
    Pause m_pause;
    std::uint32_t m_baudRate = 0;  // this run's line rate, for the blocks' time on the wire
};
