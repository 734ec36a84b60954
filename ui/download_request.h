#pragma once

#include <cstdint>
#include <string>

#include "download/reset_choice.h"
#include "settings/link_settings.h"
#include "ui/download_log.h"

// One download as the window hands it to its download thread: a value the thread owns, taken
// from the window's settings when the download starts.
struct DownloadRequest {
    CLinkSettings link;  // port, rate and destination
    ResetChoice reset;   // how the board is reset before the sync byte
    std::string path;    // the file to send
    std::uint8_t blockSize = 0;
    // Leave the port open after a success, for the monitor pane to take over.
    bool keepOpen = false;
};

// What a download hands back to the window when it has ended, again by value.
struct DownloadResult {
    DownloadRecord record;  // the log's entry
    // The path as the download left it: empty when the file could not be opened.
    std::string pathAfter;
    bool keptOpen = false;  // the download succeeded and left the port open for the monitor
};
