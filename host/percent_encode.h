// Percent-encoding of paths for HTTP headers and file URIs.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The text as one URL path segment: every byte but letters, digits and "-._~$&+:=@" is written
// as "%" and two upper-case hexadecimal digits. A space becomes "%20"; "/", "," and quotes are
// encoded too.
std::string escapePathSegment(std::string_view text);

// "file://" followed by the absolute path, each of its segments escaped.
std::string fileUri(std::string_view absolutePath);

}  // namespace ombrel
