// Recognising the access key on a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

// The value of the first cookie named `name` in a Cookie header, if any.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

}  // namespace ombrel
