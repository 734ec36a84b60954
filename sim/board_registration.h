#pragma once

#include <string>

#include "base/unique_fd.h"

// The board's entry among the simulated boards the loaders' port lists show (see
// CSimulatedBoards): a file named by this process's id that holds the board's device path, in a
// directory of the user's own, made with mode 0700 when there is none. The file is written whole
// under another name and then renamed, so that a list never reads half of it, and is removed
// when the object goes or Remove is called.
class CBoardRegistration {
public:
    CBoardRegistration() = default;
    ~CBoardRegistration() { Remove(); }
    CBoardRegistration(const CBoardRegistration&) = delete;
    CBoardRegistration& operator=(const CBoardRegistration&) = delete;

    // Registers device in directory; on failure returns false and leaves the reason in Error().
    // A directory that is not the user's, or that others may write to, is refused.
    bool Register(const std::string& directory, const std::string& device);
    // Takes the entry away; a second call does nothing.
    void Remove();

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what);

    CUniqueFd m_directory;  // the registry, for removing the entry where it was made
    std::string m_name;     // the entry's name in it, empty when there is none
    std::string m_error;
};
