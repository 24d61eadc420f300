// The order people expect for file names: runs of digits compared as numbers (« salle 2 » before
// « salle 10 »), the rest as it is.
#pragma once

#include <string_view>

namespace ombrel {

// Strict weak order over texts already folded to one letter case.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace ombrel
