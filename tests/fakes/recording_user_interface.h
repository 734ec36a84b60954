#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "download/user_interface.h"

// Records everything the engine shows, in order, so tests can check texts, icons, owners and the
// order of message, progress and port events.
class RecordingUserInterface : public IUserInterface {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageOwner owner;
        std::string details;
    };

    void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                    MessageOwner owner, const std::string& details = {}) override {
        boxes.push_back({text, caption, icon, owner, details});
        events.push_back("box:" + text);
    }
    void ShowProgress() override {
        progressVisible = true;
        events.emplace_back("show");
    }
    void SetProgressPos(int position) override { positions.push_back(position); }
    void Refresh() override { ++refreshes; }
    void HideProgress() override {
        progressVisible = false;
        events.emplace_back("hide");
    }
    void WriteOutput(std::string_view text) override { output.append(text); }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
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
    bool progressVisible = false;
    std::string output;
};
