#include "serial/port_diagnosis.h"

#include <cerrno>

PortProblem CPortDiagnosis::Problem(PortProblem::Kind kind, const std::string& portName,
                                    const std::string& devicePath, int error) {
    PortProblem problem;
    problem.kind = kind;
    problem.error = error;
    problem.portName = portName;
    problem.devicePath = devicePath;
    return problem;
}

PortProblem::Adapter CPortDiagnosis::AdapterOf(const SerialPortInfo& port) {
    return {port.device, port.Label(), port.serialNumber, port.VidPid()};
}

PortProblem CPortDiagnosis::MissingPort(const std::string& portName, const std::string& devicePath,
                                        const std::optional<SerialPortInfo>& onlyAdapter) {
    PortProblem problem = Problem(PortProblem::Kind::kNoSuchDevice, portName, devicePath, ENOENT);
    if (onlyAdapter && onlyAdapter->device != devicePath) {
        problem.onlyAdapter = AdapterOf(*onlyAdapter);
    }
    return problem;
}
