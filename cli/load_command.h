#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/command_line.h"

// The three link settings a download uses.
struct LinkSettings {
    std::string portName;
    std::int32_t baudRate = 0;
    std::int32_t destination = 0;
};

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
    static LinkSettings ReadSettings(const LoadOptions& options, const std::string& profilePath);

private:
    int DryRun(const LinkSettings& settings);
    int Download(const LinkSettings& settings);
    void Explain(const std::string& reason);

    const LoadOptions& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
};
