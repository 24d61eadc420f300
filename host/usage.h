// What the program says about its own command line.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The usage text, for --help (standard output) and after a usage error (standard error).
std::string_view usageText();
// "Ombrel 1.0.0".
std::string versionText();

}  // namespace ombrel
