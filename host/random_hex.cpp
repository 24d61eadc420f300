/*
 * Turns system random bytes into hexadecimal text, and compares two texts without stopping at the
 * first difference.
 */
#include "random_hex.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform.h"

namespace ombrel {

std::string randomHex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> raw(bytes);
  platform::fillRandom(raw.data(), raw.size());
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // Byte 0x3a gives '3' from its high half, then 'a' from its low half.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A differing bit, once set, stays set through later equal bytes.
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace ombrel
