// How options may be typed: a value after a space as well as after "=", and the known option
// closest to a mistyped one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// "--convert pdf" -> "--convert=pdf", for the options that take a value, up to a "--". The next
// argument is taken only where it cannot be meant otherwise: a kind for --convert, a number for
// --jobs, K/N for --shard, json for --progress, anything not starting with "-" (or "-" itself)
// for --out and --files-from; otherwise the option stays alone and says what it lacks.
std::vector<std::string> joinSpacedValues(const std::vector<std::string>& args);

// The known option nearest to `arg` ("--convrt=pdf" -> "--convert"), or empty when none is
// close enough to be what was meant.
std::string nearestOption(std::string_view arg);

// "option inconnue : « ARG »", with « ; vouliez-vous dire --X ? » when one is close; `otherwise`
// is added when none is.
std::string unknownOption(const std::string& arg, std::string_view otherwise = ".");

}  // namespace ombrel
