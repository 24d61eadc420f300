#include "document_stream.h"

DocumentStream::DocumentStream(std::unique_ptr<librevenge::RVNGInputStream> inner) : inner_(std::move(inner)) {
  inner_->seek(0, librevenge::RVNG_SEEK_END);
  size_ = inner_->tell();
  inner_->seek(0, librevenge::RVNG_SEEK_SET);
}

librevenge::RVNGInputStream *DocumentStream::getSubStreamByName(const char *name) {
  librevenge::RVNGInputStream *sub = inner_->getSubStreamByName(name);
  return sub ? new DocumentStream(std::unique_ptr<librevenge::RVNGInputStream>(sub)) : nullptr;
}

librevenge::RVNGInputStream *DocumentStream::getSubStreamById(unsigned id) {
  librevenge::RVNGInputStream *sub = inner_->getSubStreamById(id);
  return sub ? new DocumentStream(std::unique_ptr<librevenge::RVNGInputStream>(sub)) : nullptr;
}

const unsigned char *DocumentStream::read(unsigned long numBytes, unsigned long &numBytesRead) {
  const long left = size_ - inner_->tell();
  if (left >= 0 && numBytes > static_cast<unsigned long>(left)) numBytes = static_cast<unsigned long>(left);
  return inner_->read(numBytes, numBytesRead);
}

int DocumentStream::seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) {
  return inner_->seek(static_cast<int32_t>(offset), seekType);
}

std::unique_ptr<librevenge::RVNGInputStream> openDocumentStream(const uint8_t *bytes, int32_t length) {
  static const unsigned char nothing = 0;
  if (!bytes || length <= 0) bytes = &nothing, length = 0;
  return std::make_unique<DocumentStream>(
      std::make_unique<librevenge::RVNGStringStream>(bytes, static_cast<unsigned>(length)));
}
