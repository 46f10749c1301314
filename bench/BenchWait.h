#pragma once

#include <chrono>
#include <functional>

// Polls `done` every 50 ms until it holds (true) or `deadline` has passed (false). The measuring
// programs wait on other processes this way: a file that grows, a console that has settled.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline);
