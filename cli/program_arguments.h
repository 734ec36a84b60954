#pragma once

#include <string>
#include <vector>

// The program's command line as UTF-8, as the rest of the program takes every text. On Windows
// from the system's UTF-16 copy, so that a file or operator named in any script arrives as it
// was typed whatever the ANSI code page; elsewhere the bytes as they came.
class CProgramArguments {
public:
    CProgramArguments(int argc, const char* const* argv);

    int Count() const { return static_cast<int>(m_pointers.size()) - 1; }
    // argv's shape: Count() texts, then a null pointer.
    const char* const* Values() const { return m_pointers.data(); }

private:
    void Point();

    std::vector<std::string> m_values;
    std::vector<const char*> m_pointers;
};
