// pub2json FILE.pub: prints the document's operation stream; on failure prints the code word on
// stderr and exits non-zero.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "entry_points.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pub2json FILE.pub\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int32_t n = pub_convert_json(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (n <= 0) {
    std::fprintf(stderr, "%s\n", pub_error());
    return 1;
  }
  std::fwrite(pub_json(), 1, static_cast<size_t>(n), stdout);
  pub_free();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
