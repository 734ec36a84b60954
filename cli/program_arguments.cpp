#include "cli/program_arguments.h"

void CProgramArguments::Point() {
    m_pointers.clear();
    for (const std::string& value : m_values) {
        m_pointers.push_back(value.c_str());
    }
    m_pointers.push_back(nullptr);
}
