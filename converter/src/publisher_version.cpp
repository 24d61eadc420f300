#include "publisher_version.h"

namespace {

bool startsWith(librevenge::RVNGInputStream &input, unsigned char first, unsigned char second) {
  input.seek(0, librevenge::RVNG_SEEK_SET);
  unsigned long got = 0;
  const unsigned char *head = input.read(4, got);
  return head && got == 4 && head[0] == first && head[1] == second && head[3] == 0;
}

} // namespace

const char *unreadablePublisherVersion(librevenge::RVNGInputStream &input) {
  // Publisher 1.0 wrote a plain file, not a compound document, headed like the later "Contents"
  // streams (E8 AC) but with E7 AC.
  const char *version = nullptr;
  if (!input.isStructured() && startsWith(input, 0xe7, 0xac)) version = "1.0";
  input.seek(0, librevenge::RVNG_SEEK_SET);
  return version;
}
