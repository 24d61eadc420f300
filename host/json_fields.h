// Reading fields of a decoded JSON request body. Keys are matched without regard to letter case
// (an exact match wins); a missing field or one of another type reads as empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {

// The field's value, or nullptr when `object` is not an object or has no such key.
const nlohmann::json* jsonField(const nlohmann::json& object, std::string_view key);
// A text field; "" when missing or not a string.
std::string jsonText(const nlohmann::json& object, std::string_view key);
// An array of texts; elements that are not strings are left out; empty when missing or null.
std::vector<std::string> jsonTextList(const nlohmann::json& object, std::string_view key);

}  // namespace ombrel
