// Random hexadecimal texts from the system's cryptographic source: the access key (24 bytes) and
// every file and folder id (8 bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel {

inline constexpr std::size_t kKeyBytes = 24;
inline constexpr std::size_t kIdBytes = 8;

// `bytes` random bytes as 2*bytes lowercase hexadecimal digits, high nibble first.
std::string randomHex(std::size_t bytes);
// A new file or folder id (16 digits).
inline std::string newId() { return randomHex(kIdBytes); }

// Equality whose time depends only on the lengths, not on where the texts first differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace ombrel
