/*
 * Measures the nesting of JSON text and reads fields out of a parsed value. The text and list
 * readers both go through jsonField, so they share its key matching, and they return copies, while
 * jsonField's pointer leads into the caller's object and is good only while that object stands
 * unchanged.
 */
#include "json_fields.h"

#include <algorithm>
#include <cctype>

namespace ombrel {

bool jsonDepthWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string and let a bracket after it
      // be counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 does not get here, where the unsigned count would wrap
      // round.
      --depth;
    }
  }
  return true;
}


namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const nlohmann::json* jsonField(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(key); it != object.end()) return &*it;
  const nlohmann::json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // No break here: of several keys that differ only in case, the last in the object's order is
    // taken.
    if (sameLetters(it.key(), key)) found = &it.value();
  }
  return found;
}

std::string jsonText(const nlohmann::json& object, std::string_view key) {
  const auto* field = jsonField(object, key);
  return field && field->is_string() ? field->get<std::string>() : std::string();
}

std::vector<std::string> jsonTextList(const nlohmann::json& object, std::string_view key) {
  std::vector<std::string> list;
  const auto* field = jsonField(object, key);
  if (!field || !field->is_array()) return list;
  for (const auto& item : *field) {
    if (item.is_string()) list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace ombrel
