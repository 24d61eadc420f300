// converter_bench RUNS FILE...: for each file, one warm-up conversion and RUNS timed ones of the
// operation stream; prints "<median ms> <file>" per line. Used by tests/converter/bench-converter.js.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "entry_points.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: converter_bench RUNS FILE...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  for (int f = 2; f < argc; ++f) {
    std::ifstream file(argv[f], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    pub_convert_json(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      auto start = std::chrono::steady_clock::now();
      pub_convert_json(bytes.data(), static_cast<int32_t>(bytes.size()));
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f %s\n", times[times.size() / 2], argv[f]);
  }
  return 0;
}
