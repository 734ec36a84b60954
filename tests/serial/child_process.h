#pragma once

#include "support/child_process.h"

// The serial tests' names for the shared launcher's forked helpers.
using ChildProcess = childprocess::Holder;

inline int RunInChild(const std::function<int()>& body) {
    return childprocess::RunFunction(body);
}
