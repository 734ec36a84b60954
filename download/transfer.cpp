#include "download/transfer.h"

#include <thread>

#include "download/eeprom_routine.h"
#include "download/protocol.h"

CTransfer::CTransfer(IByteLink& link, ITransferObserver& observer)
    : m_link(link),
      m_observer(observer),
      m_runCommand(&CShellCommand::Run),
      m_pause([](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }) {}

LineSettings CTransfer::DownloadLine(std::int32_t baudRate) {
    LineSettings line;
    line.baudRate = static_cast<std::uint32_t>(baudRate);
    line.dataBits = kDataBits;
    line.parityCheck = false;
    line.parity = Parity::kNone;
    line.stopBits = StopBits::kOne;
    return line;
}

LineTimeouts CTransfer::DownloadTimeouts() {
    LineTimeouts timeouts;
    timeouts.readTotalMultiplier = kReplyTimeoutMs;
    return timeouts;
}

TransferOutcome CTransfer::Run(const std::string& portName, std::int32_t baudRate,
                               const PlanSource& planSource) {
    TransferOutcome outcome;
    outcome.reset = m_reset;
    m_soleUseConfirmed = false;
    m_baudRate = baudRate > 0 ? static_cast<std::uint32_t>(baudRate) : 0;
    m_observer.ShowProgress();
    if (!OpenLine(portName, baudRate, outcome) || !Handshake(outcome)) {
        return outcome;
    }
    // The plan (and with it the file) is taken only now, after the target has answered.
    const std::optional<CDownloadPlan> plan = planSource ? planSource() : std::nullopt;
    if (!plan) {
        CleanUp(TransferEnd::kNoFile, outcome);
        return outcome;
    }
    SendPlan(*plan, outcome);
    return outcome;
}

void CTransfer::CleanUp(TransferEnd end, TransferOutcome& outcome) {
    // The message comes first, while the bar is still shown; in this clean-up the bar is hidden
    // before the port is closed.
    outcome.end = end;
    m_observer.DownloadFailed(outcome);
    m_observer.HideProgress();
    m_link.Close();
}

void CTransfer::PortFailed(const LinkStatus& status) {
    if (status.TakesDeviceDown()) {
        m_observer.PortFailed(status);
        m_link.Close();
    }
}

bool CTransfer::ConfirmSoleUse(TransferOutcome& outcome) {
    // The port may still be looking for other programs that hold the device; its answer is
    // taken before anything reaches the board, and a held device ends the run as an open that
    // finds it held (the port has let it go, nothing having been sent).
    if (m_soleUseConfirmed) {
        return true;
    }
    outcome.link = m_link.ConfirmSoleUse();
    if (outcome.link.Ok()) {
        m_soleUseConfirmed = true;
        return true;
    }
    outcome.end = TransferEnd::kOpenFailed;
    m_observer.DownloadFailed(outcome);
    m_observer.HideProgress();
    return false;
}

bool CTransfer::OpenLine(const std::string& portName, std::int32_t baudRate,
                         TransferOutcome& outcome) {
    outcome.link = m_link.Open(portName);
    outcome.devicePath = m_link.DevicePath();
    if (!outcome.link.Ok()) {
        outcome.end = TransferEnd::kOpenFailed;
        m_observer.DownloadFailed(outcome);
        m_observer.HideProgress();
        return false;
    }
    // The reset line goes straight to its idle level: set first to another level, it would
    // reset the board before the pulse does.
    LineSettings line = DownloadLine(baudRate);
    if (m_reset.Pulses()) {
        const bool idle = m_reset.polarity != ResetChoice::Polarity::kAssert;
        (m_reset.Modem() == ModemLine::kDtr ? line.dtrOn : line.rtsOn) = idle;
    }
    outcome.link = m_link.Configure(line);
    if (!outcome.link.Ok()) {
        PortFailed(outcome.link);
        CleanUp(TransferEnd::kConfigureFailed, outcome);
        return false;
    }
    outcome.link = m_link.SetTimeouts(DownloadTimeouts());
    if (!outcome.link.Ok()) {
        PortFailed(outcome.link);
        CleanUp(TransferEnd::kTimeoutsFailed, outcome);
        return false;
    }
    // A reset pulses the modem lines or runs a command (which may open the port itself): the
    // answer comes first. Without one it is taken just before the sync byte, after the wait of
    // the stray-byte read.
    if ((m_reset.Pulses() || m_reset.RunsCommand()) && !ConfirmSoleUse(outcome)) {
        return false;
    }
    if (!ResetBoard(outcome)) {
        if (outcome.end == TransferEnd::kInterrupted) {
            outcome.link = LinkStatus::Success();
            Interrupted(outcome);
        } else {
            CleanUp(TransferEnd::kResetFailed, outcome);
        }
        return false;
    }
    return true;
}

bool CTransfer::Handshake(TransferOutcome& outcome) {
    // What the board's program said before the download still waits in the receive queue and
    // would be read as the answers: it goes first, but only from a line known to be ours alone,
    // since another program's unread input is not ours to drop. A failure here shows at the
    // sync byte.
    const bool lookAnswered = m_link.SoleUseKnown();
    if (lookAnswered) {
        if (!ConfirmSoleUse(outcome)) {
            return false;
        }
        m_link.DiscardInput();
    }
    // Takes away one byte that arrives in this moment, or waits one reply time when none does.
    std::uint8_t reply = 0;
    ReadReply(reply, outcome);
    outcome.lastReply.reset();
    // Where the look for other holders was still running, the queue is emptied once it has
    // answered, and what a talking program said meanwhile goes with it. A byte on its way when
    // the line was set up has long arrived by then, so the read need not wait again.
    if (!lookAnswered) {
        if (!ConfirmSoleUse(outcome)) {
            return false;
        }
        m_link.DiscardInput();
    }

    if (m_stop.stop_requested()) {
        outcome.link = LinkStatus::Success();
        Interrupted(outcome);
        return false;
    }
    outcome.link = m_link.WriteByte(kSyncByte);
    if (!outcome.link.Ok()) {
        CleanUp(TransferEnd::kSyncWriteFailed, outcome);
        return false;
    }
    ++outcome.bytesSent;
    const LinkStatus answer = ReadReply(reply, outcome);
    outcome.link = LinkStatus::Success();
    if (answer.TimedOut()) {
        CleanUp(TransferEnd::kNoAnswer, outcome);
        return false;
    }
    if (answer.LineError()) {
        // Something came, but garbled: as wrong an answer as a wrong byte.
        outcome.link = answer;
        CleanUp(TransferEnd::kWrongAcknowledge, outcome);
        return false;
    }
    if (!answer.Ok()) {
        // The line failed under the exchange of the sync byte (the device gone, most often):
        // the same ending as when the sync byte's write finds it so.
        outcome.link = answer;
        CleanUp(TransferEnd::kSyncWriteFailed, outcome);
        return false;
    }
    if (reply != kAcknowledgeByte) {
        CleanUp(TransferEnd::kWrongAcknowledge, outcome);
        return false;
    }
    return true;
}

void CTransfer::SendPlan(const CDownloadPlan& plan, TransferOutcome& outcome) {
    // Every examined address of the scan costs one progress step, whether a run starts there or
    // not; the routine's blocks and the final header have positions of their own.
    const int step = plan.BlockSize() == 0 ? 1 : plan.BlockSize();
    int examined = 0;
    auto scanUpTo = [&](int last) {
        for (; examined <= last && examined < kScanEnd; ++examined) {
            m_observer.MoveProgress(examined, true);
        }
    };
    const std::vector<CDownloadPlan::Block>& blocks = plan.Blocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const CDownloadPlan::Block& block = blocks[i];
        if (block.kind == CDownloadPlan::BlockKind::kHeader) {
            if (block.routine) {
                scanUpTo(kScanEnd - 1);
                m_observer.MoveProgress(kScanEnd + block.address - kEepromRoutineAddress, true);
            } else {
                scanUpTo(block.address);
                examined = block.address + step;
            }
        } else if (block.kind == CDownloadPlan::BlockKind::kFinal) {
            scanUpTo(kScanEnd - 1);
            m_observer.MoveProgress(kProgressTop, false);
        }
        outcome.blockIndex = static_cast<int>(i);
        if (SendBlock(block, outcome)) {
            const bool programData =
                block.kind == CDownloadPlan::BlockKind::kData && !block.routine;
            outcome.dataBlocksAccepted += programData ? 1 : 0;
            continue;
        }
        if (outcome.end == TransferEnd::kInterrupted) {
            Interrupted(outcome);
        } else if (outcome.unaskedReply && i == 0) {
            // The sync byte's answer came with more than the acknowledge byte.
            outcome.blockIndex = -1;
            CleanUp(TransferEnd::kWrongAcknowledge, outcome);
        } else {
            outcome.end = TransferEnd::kBlockFailed;
            m_observer.DownloadFailed(outcome);
            // After a failed block the port is closed before the bar is hidden.
            m_link.Close();
            m_observer.HideProgress();
        }
        return;
    }
    outcome.blockIndex = -1;
    if (!AfterDownload(outcome)) {
        outcome.restartFailed = true;
        CleanUp(TransferEnd::kResetFailed, outcome);
        return;
    }
    if (!m_keepOpen) {
        m_link.Close();
    }
    m_observer.HideProgress();
    outcome.end = TransferEnd::kSuccess;
}

bool CTransfer::AfterDownload(TransferOutcome& outcome) {
    if (m_reset.after == ResetChoice::After::kHangUp) {
        return true;
    }
    if (m_reset.after == ResetChoice::After::kReset && m_reset.Pulses() &&
        !PulseResetLine(outcome)) {
        return false;
    }
    // A board restarted by the pulse would be put back in reset by a hang-up at the close.
    m_link.KeepModemLinesAtClose();
    return true;
}

bool CTransfer::PulseResetLine(TransferOutcome& outcome) {
    const ModemLine line = m_reset.Modem();
    const bool pulse = m_reset.polarity == ResetChoice::Polarity::kAssert;
    const std::chrono::milliseconds width(m_reset.widthMs);
    for (const bool on : {!pulse, pulse, !pulse}) {
        outcome.link = m_link.SetModemLine(line, on);
        if (!outcome.link.Ok()) {
            return false;
        }
        if (on == pulse) {
            m_pause(width);
        }
    }
    m_pause(width);
    return true;
}

bool CTransfer::ResetBoard(TransferOutcome& outcome) {
    if (m_reset.Pulses() && !PulseResetLine(outcome)) {
        return false;
    }
    if (m_reset.RunsCommand()) {
        if (m_stop.stop_requested()) {
            outcome.end = TransferEnd::kInterrupted;
            return false;
        }
        outcome.resetCommandEnd =
            m_runCommand(m_reset.command, std::chrono::milliseconds(m_reset.timeoutMs), m_stop);
        if (outcome.resetCommandEnd->kind == ShellCommandEnd::Kind::kStopped) {
            outcome.end = TransferEnd::kInterrupted;
            return false;
        }
        if (!outcome.resetCommandEnd->Succeeded()) {
            return false;
        }
    }
    return true;
}

void CTransfer::Interrupted(TransferOutcome& outcome) {
    outcome.end = TransferEnd::kInterrupted;
    // As after a failed block: the port (its settings and lock put back) before the bar.
    m_link.Close();
    m_observer.HideProgress();
}

LinkStatus CTransfer::ReadReply(std::uint8_t& reply, TransferOutcome& outcome) {
    reply = 0;
    const LinkStatus status = m_link.ReadByte(reply);
    if (status.Ok()) {
        ++outcome.bytesReceived;
        outcome.lastReply = reply;
    }
    return status;
}

bool CTransfer::SendBlock(const CDownloadPlan::Block& block, TransferOutcome& outcome) {
    outcome.blockKind = block.kind;
    outcome.blockAddress = block.address;
    outcome.routineBlock = block.routine;
    outcome.blockLength = static_cast<int>(block.bytes.size());
    outcome.transmissions = 0;
    // Between blocks the target's loader sends nothing: a byte waiting now answers no
    // transmission, and would be taken as this block's reply, and every reply after it as the
    // one before's, up to a final header taken as accepted that the target never accepted.
    // A look that fails leaves it to the write to find out what became of the device.
    std::size_t waiting = 0;
    if (m_link.InputWaiting(waiting).Ok() && waiting > 0) {
        std::uint8_t unasked = 0;
        ReadReply(unasked, outcome);
        outcome.unaskedReply = unasked;
        return false;
    }
    const auto count = static_cast<std::uint8_t>(block.bytes.size());
    // The time the block takes on the wire at the line's rate: a reply to a copy cannot come
    // before the copy has left, whenever the write returned.
    const auto onWire = std::chrono::nanoseconds(
        m_baudRate == 0 ? 0 : std::int64_t{count} * kBitsPerByte * 1'000'000'000 / m_baudRate);
    int unanswered = 0;  // copies that found no reply within their reply time
    for (int transmission = 0; transmission < kTransmissionLimit; ++transmission) {
        if (m_stop.stop_requested()) {
            outcome.end = TransferEnd::kInterrupted;
            return false;
        }
        ++outcome.transmissions;
        ++outcome.blockTransmissions;
        // When this copy left matters only to the replies owed to copies before it, so the
        // clock is read only for a block sent again.
        const auto left =
            transmission == 0 ? std::chrono::steady_clock::time_point{} : m_link.Now() + onWire;
        // A failed write shows up as a missing acknowledge, unless the device is gone: then the
        // download ends at once instead of writing into nothing.
        const LinkStatus written = m_link.WriteBlock(block.bytes.data(), count);
        if (written.Ok()) {
            outcome.bytesSent += count;
        } else if (written.DeviceGone()) {
            outcome.link = written;
            return false;
        }
        std::uint8_t reply = 0;
        const LinkStatus status = ReadReply(reply, outcome);
        if (status.DeviceGone()) {
            // As a write that finds the device gone: nothing sent again can reach it.
            outcome.link = status;
            return false;
        }
        if (!status.Ok()) {
            ++unanswered;  // its reply may still come, late, in a later wait
            continue;
        }
        if (reply != kAcknowledgeByte) {
            continue;
        }
        // Accepted with every copy answered: nothing else is owed. Otherwise the acknowledge
        // may have been a late reply to an earlier copy, and a reply to this copy is still on
        // its way: the replies owed are taken before the next block goes out, so that the next
        // block's reply is its own. All copies carry the same bytes; one of them refused sends
        // the block once more.
        bool deviceGone = false;
        if (unanswered == 0 || TakeOwedReplies(unanswered, left, deviceGone, outcome)) {
            return true;
        }
        if (deviceGone) {
            return false;
        }
        unanswered = 0;  // what was owed was taken or given up on
    }
    return false;
}

bool CTransfer::TakeOwedReplies(int owed, std::chrono::steady_clock::time_point lastCopyLeft,
                                bool& deviceGone, TransferOutcome& outcome) {
    // A reply may come later than its reply time (a busy host, an adapter's latency), but a
    // reply later than the limit is taken as lost. Each read waits at most a reply time.
    const auto limit = lastCopyLeft + kLateReplyLimit;
    bool allAccepted = true;
    while (owed > 0 && m_link.Now() < limit) {
        std::uint8_t late = 0;
        const LinkStatus status = ReadReply(late, outcome);
        if (status.DeviceGone()) {
            outcome.link = status;
            deviceGone = true;
            return false;
        }
        if (status.TimedOut()) {
            continue;
        }
        if (!status.Ok()) {
            break;  // the line failed under the read: the next transmission finds out more
        }
        --owed;
        if (late != kAcknowledgeByte) {
            allAccepted = false;
        }
    }
    outcome.lostReplies += owed;
    return allAccepted;
}
