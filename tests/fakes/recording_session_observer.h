#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "session/session_observer.h"

// Records a session's events and prompts as short names, in order, from any thread; answers
// every question with answer.
class RecordingSessionObserver : public ISessionObserver {
public:
    void Notify(const SessionEvent& event) override {
        std::lock_guard lock(m_mutex);
        if (const auto* started = std::get_if<SessionStarted>(&event)) {
            events.push_back("started " + started->port);
        } else if (std::holds_alternative<ProgressShown>(event)) {
            events.emplace_back("show");
        } else if (const auto* moved = std::get_if<ProgressMoved>(&event)) {
            positions.push_back(moved->position);
            lastWireBytes = moved->wireBytes;
        } else if (std::holds_alternative<ProgressHidden>(event)) {
            events.emplace_back("hide");
        } else if (const auto* text = std::get_if<ReaderText>(&event)) {
            output += text->text;
            events.emplace_back("reader");
        } else if (const auto* trace = std::get_if<TraceLine>(&event)) {
            traces.push_back(trace->line);
        } else if (const auto* finished = std::get_if<SessionFinished>(&event)) {
            events.emplace_back("finished");
            results.push_back(finished->result);
        }
    }
    bool Ask(const SessionPrompt& prompt) override {
        std::lock_guard lock(m_mutex);
        prompts.push_back(prompt);
        events.push_back("ask:" + prompt.message.text);
        return answer;
    }

    bool answer = true;
    std::vector<std::string> events;
    std::vector<SessionPrompt> prompts;
    std::vector<int> positions;
    std::vector<std::string> traces;
    std::vector<BoardResult> results;
    std::uint64_t lastWireBytes = 0;
    std::string output;

private:
    std::mutex m_mutex;
};
