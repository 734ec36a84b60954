#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "download/outcome_table.h"
#include "download/transfer.h"

// How one board's download went, as every front end and every record takes it.
struct BoardResult {
    std::string port;        // as the user named it
    std::string devicePath;  // the device that name stood for
    std::int32_t baudRate = 0;
    TransferOutcome outcome;
    // The boxes and the reason of a failure, worded once by the session (the failure box it
    // asked for showed these); empty on success.
    OutcomeMessages messages;
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    double seconds = 0;
    std::uint64_t wireBytes = 0;  // both ways, as they went
    int transmissions = 0;        // block transmissions in all, repetitions included

    bool Succeeded() const { return outcome.Succeeded(); }
};
