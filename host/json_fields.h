// Reading fields of a decoded JSON request body. Keys are matched without regard to letter case
// (an exact match wins); a missing field or one of another type reads as empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {

// Request bodies nest no deeper than this: deeper ones are refused before they are parsed (the
// parsed value's copies and comparisons recurse once a level).
inline constexpr std::size_t kJsonDepthLimit = 256;

// False when arrays and objects in `text` (read as JSON, brackets inside strings not counted)
// nest deeper than `limit`.
bool jsonDepthWithin(std::string_view text, std::size_t limit = kJsonDepthLimit);

// The field's value, or nullptr when `object` is not an object or has no such key.
const nlohmann::json* jsonField(const nlohmann::json& object, std::string_view key);
// A text field; "" when missing or not a string.
std::string jsonText(const nlohmann::json& object, std::string_view key);
// An array of texts; elements that are not strings are left out; empty when missing or null.
std::vector<std::string> jsonTextList(const nlohmann::json& object, std::string_view key);

}  // namespace ombrel
