// Letter case folding for comparing and ordering file paths.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The UTF-8 text in lower case: ASCII and the Latin letters of French and its neighbours
// (Latin-1 and Latin Extended-A); every other byte is kept as it is.
std::string lowerText(std::string_view text);

}  // namespace ombrel
