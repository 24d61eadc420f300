// Recognising the access key on a request, and requests that come from another origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace ombrel {

// The value of the first cookie named `name` in a Cookie header, if any.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// False when the browser says that the request comes from another origin than "http://" + host:
// an Origin header naming another (or "null"), or a Sec-Fetch-Site other than "same-origin" and
// "none" (the user's own navigation). Requests that say neither, from programs, pass.
bool fromOwnOrigin(const httplib::Headers& headers, std::string_view host);

}  // namespace ombrel
