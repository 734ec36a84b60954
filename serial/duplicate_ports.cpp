#include "serial/duplicate_ports.h"

#include <map>

std::optional<std::pair<std::size_t, std::size_t>> CDuplicatePorts::Find(
    const std::vector<Port>& ports) {
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto [at, added] = seen.emplace(Identity(ports[i].name), i);
        if (!added) {
            return std::pair(at->second, i);
        }
    }
    return std::nullopt;
}
