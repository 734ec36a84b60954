#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "session/board_ports.h"
#include "session/board_run_observer.h"
#include "sim/boot_target.h"
#include "sim/boot_target_link.h"

// Simulated boards in the test's own process, reached through BoardPorts as a run reaches serial
// ports: a port with no board plugged in leads to no device. Boards may be plugged in and
// replaced while a run goes on; every board ever plugged in lives as long as this object.
class InProcessBoards {
public:
    // Plugs a new board into port (replacing the one there) and returns it.
    CBootTarget& Plug(const std::string& port, CBootTarget::Options options = {}) {
        std::lock_guard lock(m_mutex);
        m_all.push_back(std::make_unique<CBootTarget>(std::move(options)));
        m_current[port] = m_all.back().get();
        return *m_all.back();
    }
    void Unplug(const std::string& port) {
        std::lock_guard lock(m_mutex);
        m_current.erase(port);
    }

    // Lines to the boards plugged in when a session opens, serial numbers "SN" and the device,
    // and std::thread.
    BoardPorts Ports() {
        BoardPorts ports;
        ports.makeLink = [this](const std::string& port) -> std::unique_ptr<IByteLink> {
            std::lock_guard lock(m_mutex);
            const auto found = m_current.find(port);
            return std::make_unique<CBootTargetLink>(
                found == m_current.end() ? nullptr : found->second, port);
        };
        ports.serialNumber = [](const std::string& device) { return "SN" + device; };
        ports.startThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
        return ports;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CBootTarget>> m_all;
    std::map<std::string, CBootTarget*> m_current;
};

// What a run told about its boards, from any thread; a test waits here for boards to end.
class RecordingRunObserver : public IBoardRunObserver {
public:
    void BoardAdded(int board, const std::string& port) override {
        std::lock_guard lock(m_mutex);
        ports.resize(std::max(ports.size(), static_cast<std::size_t>(board) + 1));
        ports[static_cast<std::size_t>(board)] = port;
    }
    void BoardAwaited(int board) override {
        std::lock_guard lock(m_mutex);
        awaited.push_back(board);
    }
    void BoardEvent(int board, const SessionEvent& event) override {
        std::lock_guard lock(m_mutex);
        if (const auto* text = std::get_if<ReaderText>(&event)) {
            readerTexts.push_back(text->text);
        } else if (const auto* finished = std::get_if<SessionFinished>(&event)) {
            results.emplace_back(board, finished->result);
            m_changed.notify_all();
        }
    }

    // Waits at most five seconds until count boards have ended in all.
    bool WaitForResults(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return results.size() >= count; });
    }
    // Waits at most five seconds until count boards have had the ending "port outcome".
    bool WaitForEnding(const std::string& ending, long count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::count_if(results.begin(), results.end(), [&](const auto& result) {
                       return result.second.port + " " +
                                  COutcomeTable::Name(result.second.outcome.end) ==
                              ending;
                   }) >= count;
        });
    }
    // The ending of each board that ended, in order, as "port outcome".
    std::vector<std::string> Endings() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> endings;
        for (const auto& [board, result] : results) {
            endings.push_back(result.port + " " + COutcomeTable::Name(result.outcome.end));
        }
        return endings;
    }

    std::vector<std::string> ports;
    std::vector<int> awaited;
    std::vector<std::string> readerTexts;
    std::vector<std::pair<int, BoardResult>> results;

protected:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
