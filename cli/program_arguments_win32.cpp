#include "cli/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "base/wide_text.h"

// The C runtime's argv went through the ANSI code page, which turns what it cannot spell into
// '?': the system's own UTF-16 command line is split again and converted instead. Should that
// fail, argv is what there is.
CProgramArguments::CProgramArguments(int argc, const char* const* argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) {
            m_values.push_back(CWideText::ToUtf8(wide[i]));
        }
    } else {
        m_values.assign(argv, argv + argc);
    }
    LocalFree(wide);
    Point();
}
