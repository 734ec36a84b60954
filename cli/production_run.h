#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "serial/duplicate_ports.h"
#include "session/board_report.h"
#include "settings/link_settings.h"

class CDownloadPlan;
class CSignalWatch;

// The programming station's side of z417-load: several ports at once, a record of every board,
// and boards downloaded as they are plugged in. Takes over from the single-port download when
// the command line asks for any of these.
class CProductionRun {
public:
    // Whether the options ask for this run rather than the single-port download.
    static bool Wanted(const LoadOptions& options);

    // Runs it with the plan made from the file once; fileBytes are the bytes the plan was made
    // from, as the reader read them (with --report only), for the records' size and digest. A
    // signal of signals stops
    // the boards at their next block (several boards: summary, then the program ends by the
    // signal) or the station after the downloads under way (summary, exit status 0 or 1).
    // Returns the process's exit status.
    static int Run(const LoadOptions& options, const CLinkSettings& settings,
                   const ResetChoice& reset, const CDownloadPlan& plan, std::string_view fileBytes,
                   const std::string& readerText, CSignalWatch& signals, std::FILE* out,
                   std::FILE* err);

    // The file's facts for the records, from the bytes the plan was made from: its name as
    // given, its absolute path, its size and digest. The digest is empty when the system offers
    // no SHA-256.
    static BoardFile RecordedFile(const std::string& name, std::string_view bytes);

    // The ports named on the command line, with "usb" replaced by the USB serial adapters
    // present now (each spelt "usb"); the profile's port when none was named.
    static std::vector<CDuplicatePorts::Port> ExpandPorts(const LoadOptions& options,
                                                          const CLinkSettings& settings);
};
