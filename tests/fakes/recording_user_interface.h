#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "download/outcome_table.h"
#include "download/transfer.h"
#include "session/session_observer.h"

// Records everything the engine shows, in order, so tests can check texts, icons, owners and the
// order of message, progress and port events. It takes a session's events and prompts as an
// observer, and a transfer's progress and failures as its observer.
class RecordingUserInterface : public ISessionObserver, public ITransferObserver {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageOwner owner;
        std::string details;
    };

    void Notify(const SessionEvent& event) override {
        if (std::holds_alternative<ProgressShown>(event)) {
            ShowProgress();
        } else if (const auto* moved = std::get_if<ProgressMoved>(&event)) {
            MoveProgress(moved->position, moved->refresh);
        } else if (std::holds_alternative<ProgressHidden>(event)) {
            HideProgress();
        } else if (const auto* text = std::get_if<ReaderText>(&event)) {
            WriteOutput(text->text);
        }
    }
    bool Ask(const SessionPrompt& prompt) override {
        if (prompt.kind == SessionPrompt::Kind::kQuestion) {
            return AskYesNo(prompt.message.text, prompt.message.caption);
        }
        MessageBox(prompt.message.text, prompt.message.caption, prompt.message.icon,
                   prompt.message.owner, prompt.details);
        return true;
    }

    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner, const std::string& details = {}) {
        boxes.push_back({text, caption, icon, owner, details});
        events.push_back("box:" + text);
    }
    void ShowProgress() override {
        progressVisible = true;
        events.emplace_back("show");
    }
    // Each position, and each step of the scan or the routine done as a refresh.
    void MoveProgress(int position, bool stepDone) override {
        positions.push_back(position);
        if (stepDone) {
            ++refreshes;
        }
    }
    void HideProgress() override {
        progressVisible = false;
        events.emplace_back("hide");
    }
    void DownloadFailed(const TransferOutcome& outcome) override { failed.push_back(outcome.end); }
    void WriteOutput(std::string_view text) { output.append(text); }
    bool AskYesNo(const std::string& text, const std::string& caption) {
        questions.push_back({text, caption, MessageIcon::kWarning, MessageOwner::kMainWindow, {}});
        events.push_back("ask:" + text);
        return answer;
    }

    std::vector<Box> boxes;
    std::vector<Box> questions;
    bool answer = true;               // the answer to every question
    std::vector<std::string> events;  // shared with a fake port's log, when one is attached
    std::vector<int> positions;
    int refreshes = 0;
    std::vector<TransferEnd> failed;  // the endings a transfer told of as failures, in order
    bool progressVisible = false;
    std::string output;
};
