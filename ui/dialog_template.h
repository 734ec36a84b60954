#pragma once

#include <vector>

// A dialog's layout as data: caption, size and controls in dialog units, in template order,
// which is also the tab order.
enum class ControlKind {
    kPushButton,
    kDefPushButton,
    kListBox,
    kEdit,
    kStaticText,
    kStaticIcon,    // the application icon
    kStaticBitmap,  // the logo, centred, with a sunken edge
    kProgress,
    kRadioButton,
};

// Control styles that the program's dialogs use.
inline constexpr unsigned kStyleTabStop = 0x1;
inline constexpr unsigned kStyleGroup = 0x2;  // starts a group of radio buttons (or ends one)
inline constexpr unsigned kStyleDisabled = 0x4;
inline constexpr unsigned kStyleHidden = 0x8;

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;
    int x;
    int y;
    int width;
    int height;
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width;
    int height;
    std::vector<DialogControl> controls;
};
