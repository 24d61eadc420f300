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

// libmspub computes absolute positions in unsigned 32-bit arithmetic, which a `long` of 32 bits
// (the WebAssembly module) turns negative past 2 GiB. Taken as unsigned, such a position is past
// the end, and the seek fails there; taken as negative, it sent the reader back to the start of
// the stream, and damaged documents looped for ever. Relative seeks are signed 32-bit values. The
// arithmetic is done here in 64 bits so that both builds land at the same place.
int DocumentStream::seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) {
  int64_t target;
  if (seekType == librevenge::RVNG_SEEK_SET) target = static_cast<uint32_t>(offset);
  else if (seekType == librevenge::RVNG_SEEK_CUR) target = int64_t(inner_->tell()) + static_cast<int32_t>(offset);
  else target = int64_t(size_) + static_cast<int32_t>(offset);
  if (target < 0) {
    inner_->seek(0, librevenge::RVNG_SEEK_SET);
    return -1;
  }
  if (target > size_) {
    inner_->seek(size_, librevenge::RVNG_SEEK_SET);
    return -1;
  }
  return inner_->seek(static_cast<long>(target), librevenge::RVNG_SEEK_SET);
}

std::unique_ptr<librevenge::RVNGInputStream> openDocumentStream(const uint8_t *bytes, int32_t length) {
  static const unsigned char nothing = 0;
  if (!bytes || length <= 0) bytes = &nothing, length = 0;
  return std::make_unique<DocumentStream>(
      std::make_unique<librevenge::RVNGStringStream>(bytes, static_cast<unsigned>(length)));
}
