#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "download/reset_choice.h"
#include "settings/link_settings.h"

class CConsoleUserInterface;
class CSignalWatch;
class CDownloadPlan;
class CProfile;
class CSettingSources;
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
    int DryRun(const CLinkSettings& settings, const CDownloadPlan& plan);
    int Download(const CLinkSettings& settings, const CDownloadPlan& plan,
                 CConsoleUserInterface& ui, const std::string& readerText, CSignalWatch& signals);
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
