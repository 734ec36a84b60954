#include "cli/program_arguments.h"

// POSIX hands the bytes over as they were given.
CProgramArguments::CProgramArguments(int argc, const char* const* argv)
    : m_values(argv, argv + argc) {
    Point();
}
