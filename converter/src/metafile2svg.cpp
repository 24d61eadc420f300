// metafile2svg FILE.wmf|FILE.emf [OUT]: writes the picture the converter makes of a metafile
// (SVG, or PNG or JPEG for a bitmap wrapper) to OUT or standard output, and its type to
// standard error. For looking at pictures and measuring them outside a document.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "metafile/metafile_picture.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: metafile2svg FILE.wmf|FILE.emf [OUT]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string name(argv[1]);
  const bool emf = name.size() > 4 && (name.substr(name.size() - 4) == ".emf" || name.substr(name.size() - 4) == ".EMF");
  const auto picture = metafile::convertMetafile(emf ? "image/emf" : "image/wmf",
                                                 reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  if (!picture) {
    std::cerr << "unreadable\n";
    return 1;
  }
  std::cerr << picture->mime << "\n";
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    out << picture->bytes;
    return out.good() ? 0 : 1;
  }
  std::cout << picture->bytes;
  return 0;
}
