#include "link_rules.h"

#include <string>

#include "lower_case.h"

namespace ombrel {
namespace {

// The host name of an authority "name[:port]" or "[v6]:port".
std::string_view hostOf(std::string_view authority) {
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool isOutsideLink(std::string_view url) {
  if (url.empty() || url.size() > kLongestLink) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = lowerText(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto") return rest.find('@') != std::string_view::npos;
  if ((scheme != "http" && scheme != "https") || !rest.starts_with("//")) return false;
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // Credentials in front of the host name only disguise where a link goes.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string name = lowerText(hostOf(authority));
  // The machine's own services are no document's business.
  return !name.empty() && name != "localhost" && !name.starts_with("127.") && name != "[::1]" && name != "0.0.0.0";
}

}  // namespace ombrel
