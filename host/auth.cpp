// Authentication: the access cookie "om" or the X-Ombrel-Secret header, compared in constant time;
// the origin a browser names.
#include "auth.h"

#include "app.h"
#include "header_space.h"

namespace ombrel {

// Checks two separate things about a request: whether it carries the access key, and whether the
// browser says it comes from the host's own pages. authed looks for the key in the cookies through
// cookieValue, then in the header; fromOwnOrigin never looks at the key.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = trimHeaderSpace(header.substr(0, semi));
    // Advanced before the part is examined, so that the `continue` below still moves on and the
    // loop ends.
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos || trimHeaderSpace(part.substr(0, eq)) != name) continue;
    std::string_view v = trimHeaderSpace(part.substr(eq + 1));
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

bool fromOwnOrigin(const httplib::Headers& headers, std::string_view host) {
  std::string own = "http://" + std::string(host);
  auto origins = headers.equal_range("Origin");
  for (auto it = origins.first; it != origins.second; ++it) {
    // One differing value among repeated headers is enough to refuse. The comparison is exact,
    // port included.
    if (it->second != own) return false;
  }
  auto sites = headers.equal_range("Sec-Fetch-Site");
  for (auto it = sites.first; it != sites.second; ++it) {
    if (it->second != "same-origin" && it->second != "none") return false;
  }
  return true;
}

bool App::authed(const httplib::Request& req) const {
  // Every Cookie header counts, in order; the first "om" cookie decides.
  auto cookies = req.headers.equal_range("Cookie");
  for (auto it = cookies.first; it != cookies.second; ++it) {
    if (auto v = cookieValue(it->second, "om")) {
      if (constantTimeEqual(*v, secret)) return true;
      // A wrong "om" cookie ends the cookie search, but the header below can still let the request
      // in.
      break;
    }
  }
  if (req.has_header("X-Ombrel-Secret")) {
    return constantTimeEqual(req.get_header_value("X-Ombrel-Secret"), secret);
  }
  return false;
}

}  // namespace ombrel
