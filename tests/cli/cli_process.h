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
inline ProcessResult RunProcess(const std::string& program, std::vector<std::string> args,
                                const std::string& configHome,
                                std::chrono::seconds timeout = std::chrono::seconds(30),
                                const std::function<void()>& childSetup = {}) {
    args.insert(args.begin(), program);
    childprocess::Options options;
    options.environment = {{"XDG_CONFIG_HOME", configHome}};
    options.childSetup = childSetup;
    childprocess::Result run = childprocess::Run(std::move(args), options, timeout);
    return {run.exited ? run.status : -1, std::move(run.out), std::move(run.err)};
}

inline ProcessResult RunLoader(std::vector<std::string> args, const std::string& configHome) {
    return RunProcess(Z417_LOAD_PATH, std::move(args), configHome);
}

inline std::string DataFile(const std::string& name) {
    return std::string(Z417_CLI_DATA) + "/" + name;
}
