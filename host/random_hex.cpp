#include "random_hex.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#if defined(__APPLE__)
#include <sys/random.h>  // getentropy
#else
#include <sys/random.h>  // getrandom
#endif

namespace ombrel {

namespace {

void fillRandom(unsigned char* out, std::size_t size) {
  while (size > 0) {
#if defined(__APPLE__)
    std::size_t chunk = size < 256 ? size : 256;
    if (getentropy(out, chunk) != 0) std::abort();
    out += chunk;
    size -= chunk;
#else
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a random source no key can be trusted; going on would be worse than stopping.
      std::abort();
    }
    out += got;
    size -= static_cast<std::size_t>(got);
#endif
  }
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> raw(bytes);
  fillRandom(raw.data(), raw.size());
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : raw) {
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
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace ombrel
