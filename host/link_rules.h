// Which addresses a document's link may hand to the user's browser: http, https and mailto
// only, written as a plain address (no spaces or control characters, a host after "//"), of a
// sane length. Everything else (javascript:, file:, data:, the host's own addresses) is refused.
#pragma once

#include <string_view>

namespace ombrel {

inline constexpr std::size_t kLongestLink = 2048;

bool isOutsideLink(std::string_view url);

}  // namespace ombrel
