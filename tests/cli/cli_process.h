#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"

// Runs z417-load (or any program) as a child process with its own configuration directory and
// collects its standard output, standard error and exit status.
struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// A temporary directory removed with the object; tests point XDG_CONFIG_HOME at it so that the
// user's own profile is never read or touched.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "z417-cli-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs program with args; configHome becomes XDG_CONFIG_HOME. A child that runs longer than
// timeout is killed and reported with status -1. childSetup, when given, runs in the child
// right before the program starts, with standard output and error already on the pipes (to
// close or redirect a stream, or to start a new session).
// The loader's setting variables are emptied (an empty one counts as not set), so that those of
// the shell running the tests change nothing; configHome is XDG_RUNTIME_DIR as well, so that the
// simulated boards other tests run at the same time are not in its port lists; environment then
// sets the test's own.
using Environment = std::vector<std::pair<std::string, std::string>>;
inline ProcessResult RunProcess(const std::string& program, std::vector<std::string> args,
                                const std::string& configHome,
                                std::chrono::seconds timeout = std::chrono::seconds(30),
                                const std::function<void()>& childSetup = {},
                                const Environment& environment = {}) {
    args.insert(args.begin(), program);
    childprocess::Options options;
    options.environment = {{"XDG_CONFIG_HOME", configHome},
                           {"XDG_RUNTIME_DIR", configHome},
                           {"Z417_PORT", ""},
                           {"Z417_BAUD", ""},
                           {"Z417_DESTINATION", ""}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.childSetup = childSetup;
    childprocess::Result run = childprocess::Run(std::move(args), options, timeout);
    return {run.exited ? run.status : -1, std::move(run.out), std::move(run.err)};
}

inline ProcessResult RunLoader(std::vector<std::string> args, const std::string& configHome,
                               const Environment& environment = {}) {
    return RunProcess(Z417_LOAD_PATH, std::move(args), configHome, std::chrono::seconds(30), {},
                      environment);
}

inline std::string DataFile(const std::string& name) {
    return std::string(Z417_CLI_DATA) + "/" + name;
}
