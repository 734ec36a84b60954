#include "cli/board_lines.h"

#include "cli/console_text.h"
#include "cli/port_status_display.h"
#include "download/download_plan.h"

namespace {

constexpr const char* kWaitingText = "waiting for a board";

}  // namespace

CBoardLines::CBoardLines(CPortStatusDisplay& display, std::FILE* out, const BoardRunJob& job,
                         bool quiet)
    : m_display(display), m_out(out), m_job(job), m_quiet(quiet) {}

void CBoardLines::BoardAdded(int board, const std::string& port) {
    const int slot = m_display.AddSlot(port);
    {
        std::lock_guard lock(m_mutex);
        const auto index = static_cast<std::size_t>(board);
        if (m_slots.size() <= index) {
            m_slots.resize(index + 1, -1);
            m_ports.resize(index + 1);
        }
        m_slots[index] = slot;
        m_ports[index] = port;
    }
    m_display.SetState(slot, "waiting");
}

void CBoardLines::BoardAwaited(int board) {
    std::unique_lock lock(m_mutex);
    const int slot = m_slots.at(static_cast<std::size_t>(board));
    lock.unlock();
    m_display.SetState(slot, kWaitingText);
}

void CBoardLines::BoardEvent(int board, const SessionEvent& event) {
    std::unique_lock lock(m_mutex);
    const int slot = m_slots.at(static_cast<std::size_t>(board));
    const std::string port = m_ports.at(static_cast<std::size_t>(board));
    lock.unlock();
    if (std::holds_alternative<SessionStarted>(event)) {
        if (!m_display.Live() && !m_quiet) {
            m_display.Note({port + ": started"});
        }
        m_display.SetState(slot, "opening");
    } else if (std::holds_alternative<ProgressShown>(event)) {
        m_display.StartProgress(slot, m_job.plan.WireBytes());
    } else if (const auto* moved = std::get_if<ProgressMoved>(&event)) {
        m_display.SetProgress(slot, moved->position, moved->wireBytes);
    } else if (const auto* trace = std::get_if<TraceLine>(&event)) {
        m_display.Note({port + ": " + trace->line});
    } else if (const auto* text = std::get_if<ReaderText>(&event)) {
        m_display.WriteOutput(m_out, text->text);
    } else if (const auto* finished = std::get_if<SessionFinished>(&event)) {
        Finished(slot, port, finished->result);
    }
}

void CBoardLines::Finished(int slot, const std::string& port, const BoardResult& result) {
    char figures[96];
    std::snprintf(figures, sizeof figures, "%llu bytes in %.2f s",
                  static_cast<unsigned long long>(result.wireBytes), result.seconds);
    if (result.Succeeded()) {
        m_display.SetState(slot, std::string("done: ") + figures);
        if (!m_display.Live() && !m_quiet) {
            m_display.Note({port + ": sent '" + m_job.file.name + "' to " +
                            CDownloadPlan::DestinationName(m_job.plan.Destination()) + " through " +
                            result.devicePath + " at " + std::to_string(m_job.baudRate) +
                            " baud: " + std::to_string(m_job.plan.BlockCount()) + " blocks, " +
                            figures});
        }
        return;
    }
    std::string state = std::string("FAILED: ") + COutcomeTable::Name(result.outcome.end);
    if (result.messages.box) {
        const std::string& text = result.messages.box->text;
        state = "FAILED: " + text.substr(0, text.find('\n'));
    }
    m_display.SetState(slot, state);
    m_display.Note(CConsoleText::FailureLines(port + ": ", result.messages));
}

int CBoardLines::RunSummary(std::FILE* err, const std::vector<BoardResult>& results,
                            const std::string& reportFailure, bool quiet) {
    std::size_t failed = 0;
    std::string failedPorts;
    for (const BoardResult& result : results) {
        if (!result.Succeeded()) {
            failedPorts += (failed++ == 0 ? "" : ", ") + result.port;
        }
    }
    if (!quiet || failed > 0) {
        std::fprintf(err, "%s: %zu of %zu board%s loaded", CConsoleText::kProgramName,
                     results.size() - failed, results.size(), results.size() == 1 ? "" : "s");
        if (failed > 0) {
            std::fprintf(err, ", %zu failed: %s", failed, failedPorts.c_str());
        }
        std::fputc('\n', err);
    }
    if (!reportFailure.empty()) {
        std::fprintf(err, "%s: %s\n", CConsoleText::kProgramName, reportFailure.c_str());
    }
    std::fflush(err);
    return failed == 0 && reportFailure.empty() ? 0 : 1;
}

int CBoardLines::StationSummary(std::FILE* err, const CStation::Tally& tally) {
    std::fprintf(err, "%s: station stopped: %d board%s loaded, %d failed",
                 CConsoleText::kProgramName, tally.loaded, tally.loaded == 1 ? "" : "s",
                 tally.failed);
    if (tally.loaded > 0) {
        std::fprintf(err, ", %.2f s per board loaded", tally.loadedSeconds / tally.loaded);
    }
    std::fputc('\n', err);
    if (!tally.reportFailure.empty()) {
        std::fprintf(err, "%s: %s; no further board was started\n", CConsoleText::kProgramName,
                     tally.reportFailure.c_str());
    }
    std::fflush(err);
    return tally.Clean() ? 0 : 1;
}
