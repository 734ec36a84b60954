#pragma once

#include <string>
#include <string_view>

#include "download/outcome_table.h"
#include "download/transfer.h"

// What the desktop window shows of a download: its boxes, its progress bar and the HEX reader's
// diagnostic lines. The window and the tests implement it; CDownloadSequence drives it.
class IUserInterface : public IProgressSink {
public:
    // A modal box with one OK button; returns when the user has closed it. An empty caption
    // stands for the application's name, as the library's default box uses it. details, when
    // not empty, is the system's reason behind the failure, offered on request.
    virtual void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner, const std::string& details) = 0;

    // A modal question owned by the main window, with the warning icon and the buttons Yes and
    // No, No the default; true when the user answered Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;

    // The HEX reader's diagnostic lines, which the program writes to its standard output.
    virtual void WriteOutput(std::string_view text) = 0;
};
