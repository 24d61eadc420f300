#include "form_encoding.h"

#include <cctype>

namespace ombrel {

// Standard form encoding of a value: unreserved characters stay, a space becomes "+", every
// other byte is written as "%" and two upper-case hexadecimal digits.
std::string formEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

// The query without its `k` parameters, keys in sorted order, each key's values in their order.
std::string queryWithoutKey(const httplib::Params& params) {
  std::string out;
  for (const auto& [key, val] : params) {  // a multimap: sorted by key, values in arrival order
    if (key == "k") continue;
    if (!out.empty()) out.push_back('&');
    out += formEscape(key) + "=" + formEscape(val);
  }
  return out;
}

}  // namespace ombrel
