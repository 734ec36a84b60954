#pragma once

#include <functional>
#include <string>

#include "download/user_interface.h"

class QWidget;

// Shows one message box with an OK button and returns when the user has closed it. owner is the
// window that owns the box, or null for a box without an owner window. The caption is final here
// (an empty one has already been replaced by the application's name). details, when not empty,
// is offered behind the box's details button: the system's reason behind the fixed text.
using BoxPresenter =
    std::function<void(QWidget* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon, const std::string& details)>;

// Asks a question with the warning icon and the buttons Yes and No, No the default; true for
// Yes. The question is modal over owner.
using QuestionPresenter =
    std::function<bool(QWidget* owner, const std::string& text, const std::string& caption)>;

// The desktop's box. A box with an owner is modal over it; a box without one leaves every
// window taking input while it waits.
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon, const std::string& details = {});

// The desktop's question box for a QuestionPresenter.
bool AskYesNoBox(QWidget* owner, const std::string& text, const std::string& caption);
