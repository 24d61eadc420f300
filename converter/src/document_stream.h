// The input stream libmspub reads a document from.
#pragma once

#include <cstdint>
#include <memory>

#include <librevenge-stream/librevenge-stream.h>

// A stream over a copy of the bytes. Compound documents are read by our own compound-file
// reader, which handles documents that librevenge's reader gets wrong.
std::unique_ptr<librevenge::RVNGInputStream> openDocumentStream(const uint8_t *bytes, int32_t length);
