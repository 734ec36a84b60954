#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/link_settings.h"
#include "cli/command_line.h"

class CBootBlock;
class CConsoleUserInterface;
class CDryRunPort;
class CHexImage;

// Runs what the command line asked for: a dry run, a real download or the port list.
class CLoadCommand {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    static constexpr std::uint8_t kBlockSize = 64;

    CLoadCommand(const LoadOptions& options, std::FILE* out, std::FILE* err);

    // Returns the process's exit status.
    int Run();

    // The desktop program's settings from the profile at profilePath, each overridden by its
    // option when given. The profile is only read.
    static CLinkSettings ReadSettings(const LoadOptions& options, const std::string& profilePath);

private:
    // Runs the sequence against a port that accepts everything; false, after explaining why,
    // when the file cannot be loaded.
    bool RunPlan(const CLinkSettings& settings, CConsoleUserInterface& ui, CDryRunPort& port,
                 CHexImage& image, CBootBlock& block);
    int DryRun(const CLinkSettings& settings);
    int Download(const CLinkSettings& settings);
    void Explain(const std::string& reason);

    const LoadOptions& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
};
