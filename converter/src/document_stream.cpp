#include "document_stream.h"

std::unique_ptr<librevenge::RVNGInputStream> openDocumentStream(const uint8_t *bytes, int32_t length) {
  static const unsigned char nothing = 0;
  if (length <= 0) return std::make_unique<librevenge::RVNGStringStream>(&nothing, 0);
  return std::make_unique<librevenge::RVNGStringStream>(bytes, static_cast<unsigned>(length));
}
