#pragma once

#include <functional>
#include <string>

#include "download/outcome_table.h"

class QMessageBox;
class QWidget;

// One box or question for the user, as plain values: what a download hands to the GUI thread.
struct WindowPrompt {
    enum class Kind { kMessage, kQuestion };

    Kind kind = Kind::kMessage;
    std::string text;
    // An empty caption stands for the application's name; the window puts the name in before
    // the box is shown.
    std::string caption;
    MessageIcon icon = MessageIcon::kWarning;  // a question always shows the warning icon
    MessageOwner owner = MessageOwner::kMainWindow;
    // When not empty, offered behind the box's details button: the system's reason behind the
    // fixed text.
    std::string details;
};

// Runs once, on the GUI thread, when the user has closed the box: true for OK and for Yes.
using PromptReply = std::function<void(bool answer)>;

// Shows a prompt and returns at once with the box shown (null when no box shows, as where a test
// answers); reply follows when the user has answered. owner is the window that owns the box, or
// null for a box without an owner window.
using PromptPresenter =
    std::function<QWidget*(QWidget* owner, const WindowPrompt& prompt, PromptReply reply)>;

// The desktop's box for a prompt, built but not shown. A message has one OK button, its default;
// a question has Yes and No, No the default and the answer of Escape, since sending a damaged
// program is never what Enter does.
QMessageBox* CreatePromptBox(QWidget* owner, const WindowPrompt& prompt);

// The desktop's presenter. A box with an owner is modal over that window only; a box without
// one leaves every window taking input, and takes the keyboard itself when it comes, so that
// Return answers it also on a display without a window manager. The box deletes itself once
// answered.
QWidget* ShowPrompt(QWidget* owner, const WindowPrompt& prompt, PromptReply reply);
