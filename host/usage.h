// What the program says about its own command line.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The usage text, for --help.
std::string_view usageText();
// What a usage error prints on standard error: "ombrel : MESSAGE" and where the help is.
std::string usageError(const std::string& message);
// "Ombrel 1.0.0".
std::string versionText();

}  // namespace ombrel
