#pragma once

#include <string>

#include "download/port_problem_wording.h"

// Words a port problem by its kind and device alone, so that a test sees which problem reached a
// box without depending on either front end's texts.
class FakePortProblemWording : public IPortProblemWording {
public:
    std::string Reason(const PortProblem& problem) const override {
        return "problem " + std::to_string(static_cast<int>(problem.kind)) + " on " +
               problem.devicePath;
    }
};
