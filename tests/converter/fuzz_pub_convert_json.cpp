// libFuzzer target: any bytes through the operation-stream entry point (`make fuzz-converter`).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > INT32_MAX) return 0;
  const int32_t n = pub_convert_json(data, static_cast<int32_t>(size));
  // The contract the worker relies on: a positive result is the exact length of a closed stream.
  if (n > 0 && (static_cast<size_t>(n) != std::strlen(pub_json()) || pub_json()[n - 1] != ']')) __builtin_trap();
  if (n <= 0 && pub_error()[0] == '\0') __builtin_trap();
  pub_free();
  return 0;
}
