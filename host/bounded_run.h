// A short-lived helper program someone waits on (the clipboard's reader for « Coller »): ended
// when it has not answered in time, so a program that never answers cannot hold the request.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "process.h"

namespace ombrel {

// As runAndRead, but the program is killed once `limit` has passed; it then counts as ended by a
// signal (exitCode -1) with what it wrote so far.
std::expected<ProcessOutput, std::string> runAndReadWithin(const std::vector<std::string>& argv,
                                                           std::chrono::milliseconds limit);

}  // namespace ombrel
