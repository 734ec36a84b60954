#pragma once

#include <string>

#include "base/unique_fd.h"

// Sees the host open the board's line. A board whose reset follows the adapter's DTR line
// restarts its bootstrap loader when the host opens the port, since the opening raises DTR; a
// pseudo-terminal has no DTR. The kernel's file notifications (inotify) on the slave device tell
// each opening of it and each last close of an opening, so the watch counts the host's openings
// and reports the moment the line goes from closed to open, as DTR would rise. Openings made
// before Start() (the board's own descriptor to the slave) are not counted. The count also tells
// when the host has closed the line again.
class CHostOpenWatch {
public:
    // Watches the device; on failure returns false and leaves the reason in Error().
    bool Start(const std::string& device);
    // To wait on: readable when notifications have arrived.
    int Fd() const { return m_notify.Get(); }
    const std::string& Error() const { return m_error; }

    // Takes the notifications that have arrived; true when among them the line went from
    // closed to open (the host's first opening).
    bool TakeFirstOpening();
    // The host holds the line open, as far as the notifications taken tell.
    bool HostHasLineOpen() const { return m_openings > 0; }

private:
    CUniqueFd m_notify;
    int m_openings = 0;  // the host's openings of the line not closed yet
    std::string m_error;
};
