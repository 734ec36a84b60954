#pragma once

#include <functional>
#include <string>

// What the tests that drive a real program through an X server share.
namespace xtest {

// The program's path found on PATH; empty when it is not there.
std::string FindProgram(const std::string& name);
// Polls condition every 20 ms until it holds (true) or limitMs have passed (false).
bool WaitUntil(const std::function<bool()>& condition, int limitMs);
// In a child between fork and exec: the child is killed when the test ends, however it ends.
void DieWithParent();

}  // namespace xtest
