#include "support/sim_process.h"

SimProcess::SimProcess(const std::string& executable, const std::vector<std::string>& options,
                       const childprocess::Options& process)
    : m_child(Arguments(executable, options), process) {
    if (m_child.Started()) {
        m_device = m_child.ReadLine(5000);
    }
}

std::vector<std::string> SimProcess::Arguments(const std::string& executable,
                                               const std::vector<std::string>& options) {
    std::vector<std::string> args = {executable};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}
