#pragma once

#include <string>
#include <vector>

// What the command line of z417-loader asks for: `z417-loader [--from-desktop] [DIR | FILE]`.
// A folder shows that folder; a file shows its folder with the file selected and armed. The
// desktop entry starts the program with --from-desktop (and a file manager's file, if any):
// nobody reads a terminal then, so a folder without HEX files leads to a question for a folder
// instead of the box that ends the program.
struct CStartRequest {
    static constexpr const char* kFromDesktopOption = "--from-desktop";

    bool fromDesktop = false;
    std::string folder;  // absolute, ending in '/'; empty: the working directory
    std::string file;    // absolute; empty: none
    std::string error;   // not empty: the command line cannot be followed; the text says why

    // arguments: the command line without the program's own name; workingDirectory: absolute.
    static CStartRequest Parse(const std::vector<std::string>& arguments,
                               const std::string& workingDirectory);
    // How to start the program, for the error text.
    static const char* Usage();
};
