// The input stream libmspub reads a document from: librevenge's memory stream (and its
// compound-file reader), with offsets that mean the same in every build.
#pragma once

#include <cstdint>
#include <memory>

#include <librevenge-stream/librevenge-stream.h>

// `long` is 32 bits in the WebAssembly module and 64 natively, so a damaged file's wild offset
// would land elsewhere in each build. This stream gives seeks one meaning in both builds (see
// seek), and keeps reads inside the data (librevenge's own bounds check can wrap in 32 bits).
class DocumentStream : public librevenge::RVNGInputStream {
public:
  explicit DocumentStream(std::unique_ptr<librevenge::RVNGInputStream> inner);

  bool isStructured() override { return inner_->isStructured(); }
  unsigned subStreamCount() override { return inner_->subStreamCount(); }
  const char *subStreamName(unsigned id) override { return inner_->subStreamName(id); }
  bool existsSubStream(const char *name) override { return inner_->existsSubStream(name); }
  librevenge::RVNGInputStream *getSubStreamByName(const char *name) override;
  librevenge::RVNGInputStream *getSubStreamById(unsigned id) override;

  const unsigned char *read(unsigned long numBytes, unsigned long &numBytesRead) override;
  int seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) override;
  long tell() override { return inner_->tell(); }
  bool isEnd() override { return inner_->isEnd(); }

private:
  std::unique_ptr<librevenge::RVNGInputStream> inner_;
  long size_ = 0;
};

// A stream over a copy of `length` bytes.
std::unique_ptr<librevenge::RVNGInputStream> openDocumentStream(const uint8_t *bytes, int32_t length);
