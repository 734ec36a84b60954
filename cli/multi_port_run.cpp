#include "cli/multi_port_run.h"

#include <thread>

#include "session/board_report.h"
#include "cli/port_status_display.h"

CMultiPortRun::CMultiPortRun(const BoardJob& job, CPortStatusDisplay& display, std::FILE* out,
                             std::FILE* err, std::string readerText, CBoardReport* report)
    : m_job(job),
      m_display(display),
      m_out(out),
      m_err(err),
      m_readerText(std::move(readerText)),
      m_report(report) {}

int CMultiPortRun::Run(const std::vector<std::string>& ports) {
    m_results.assign(ports.size(), BoardResult{});
    std::vector<int> slots;
    for (const std::string& port : ports) {
        slots.push_back(m_display.AddSlot(port));
        m_display.SetState(slots.back(), "waiting");
    }
    const auto answered = [this] {
        std::call_once(m_readerOnce, [this] { m_display.WriteOutput(m_out, m_readerText); });
    };
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back([this, i, &ports, &slots, &answered] {
            CBoardDownload board(m_job, m_display, answered);
            BoardResult result = board.Run(ports[i], slots[i]);
            if (m_report != nullptr) {
                std::string reason;
                const BoardRecord record = CBoardDownload::Record(
                    m_job, result, CBoardDownload::SerialNumber(result.outcome.devicePath));
                if (!m_report->Append(record, reason)) {
                    std::lock_guard lock(m_mutex);
                    if (m_reportFailure.empty()) {
                        m_reportFailure = reason;
                    }
                }
            }
            m_results[i] = std::move(result);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    m_display.Finish();

    std::size_t failed = 0;
    std::string failedPorts;
    for (const BoardResult& result : m_results) {
        if (!result.Succeeded()) {
            failedPorts += (failed++ == 0 ? "" : ", ") + result.port;
        }
    }
    if (!m_job.quiet || failed > 0) {
        std::fprintf(m_err, "z417-load: %zu of %zu boards loaded", ports.size() - failed,
                     ports.size());
        if (failed > 0) {
            std::fprintf(m_err, ", %zu failed: %s", failed, failedPorts.c_str());
        }
        std::fputc('\n', m_err);
    }
    if (!m_reportFailure.empty()) {
        std::fprintf(m_err, "z417-load: %s\n", m_reportFailure.c_str());
    }
    std::fflush(m_err);
    return failed == 0 && m_reportFailure.empty() ? kSuccess : kFailure;
}
