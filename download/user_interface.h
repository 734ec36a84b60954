#pragma once

#include <string>
#include <string_view>

// The icon of a message box: the download's failures use both, the port's own boxes only the
// error icon.
enum class MessageIcon { kError, kWarning };

// Who owns a message box. The download's boxes are owned by the main window, which takes no
// input meanwhile; the serial port's own boxes have no owner window.
enum class MessageOwner { kMainWindow, kNone };

// What the user sees of a download, and the only way the engine reaches the user. The desktop
// window, the command-line loader and the tests each implement it; nothing below this seam
// prints or knows a toolkit.
class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // A modal box with one OK button; returns when the user has closed it. An empty caption
    // stands for the application's name, as the library's default box uses it.
    virtual void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageOwner owner) = 0;

    virtual void ShowProgress() = 0;
    virtual void SetProgressPos(int position) = 0;
    // Copies the window's members into its controls (the data exchange towards the controls).
    virtual void Refresh() = 0;
    virtual void HideProgress() = 0;

    // The HEX reader's diagnostic lines, which the program writes to its standard output.
    virtual void WriteOutput(std::string_view text) = 0;
};
