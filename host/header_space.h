// HTTP header values: the optional white space (spaces and tabs) around a value or its parts.
#pragma once

#include <string_view>

namespace ombrel {

inline std::string_view trimHeaderSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace ombrel
