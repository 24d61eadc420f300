// Standard form encoding (application/x-www-form-urlencoded) of the index page's redirect.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

namespace ombrel {

// Letters, digits and "-_.~" stay; a space becomes "+"; every other byte becomes "%XX".
std::string formEscape(std::string_view text);
// The query without its `k` parameters: keys in sorted order, each key's values in the order
// they came, "key=value" pairs joined by "&".
std::string queryWithoutKey(const httplib::Params& params);

}  // namespace ombrel
