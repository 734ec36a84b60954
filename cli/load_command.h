#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "download/reset_choice.h"
#include "serial/system_serial_port.h"
#include "settings/link_settings.h"

class CConsoleUserInterface;
class CSignalWatch;
class CDownloadPlan;
class CProfile;
class CSettingSources;
struct BoardResult;
struct HexLoadResult;

// Runs what the command line asked for: a dry run, a real download or the port list.
class CLoadCommand {
public:
    static constexpr int kSuccess = CCommandLine::kSuccess;
    static constexpr int kFailure = CCommandLine::kFailure;

    CLoadCommand(const LoadOptions& options, std::FILE* out, std::FILE* err);

    // Returns the process's exit status.
    int Run();

private:
    struct ProgramFile;

    // The link settings and the reset from the options, the environment and the profile, and
    // the port they name resolved; the exit status when the run ends here.
    std::optional<int> ResolveSettings(CLinkSettings& settings);
    // Reads the program file into file; the exit status when the run ends here.
    std::optional<int> ReadProgram(CConsoleUserInterface& ui, ProgramFile& file);
    int DryRun(const CLinkSettings& settings, const CDownloadPlan& plan);
    int Download(const CLinkSettings& settings, const CDownloadPlan& plan,
                 CConsoleUserInterface& ui, const ProgramFile& file, CSignalWatch& signals);
    // For --json: the download's record as one JSON object, one line on standard output.
    void WriteRecord(const BoardResult& result, const CDownloadPlan& plan,
                     std::string_view fileBytes);
    // For -v: what the download is about to send, and where.
    void DescribeSending(const CLinkSettings& settings, const CDownloadPlan& plan);
    // Tells what the download came to and ends as it asks: a signal that came (0: none) ends
    // the program by it, a success with --monitor goes on as the terminal.
    int Conclude(const CLinkSettings& settings, const CDownloadPlan& plan,
                 const BoardResult& result, CSystemSerialPort& serial, int signal);
    void Explain(const std::string& reason);
    // One line per problem of the file on err, then what becomes of the file.
    void ReportProblems(const HexLoadResult& loaded);
    // For -v: whether the profile was read, and where each setting came from.
    void DescribeSources(const CProfile& profile, const CSettingSources& sources);

    const LoadOptions& m_options;
    ResetChoice m_reset;  // as the options and the profile give it
    std::FILE* m_out;
    std::FILE* m_err;
};
