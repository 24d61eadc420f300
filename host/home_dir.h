// The user's home folder.
#pragma once

#include <string>

namespace ombrel {

// HOME when set and non-empty, else the user database's entry for this user, else "/".
std::string homeDir();

}  // namespace ombrel
