// The converter's C entry points. A caller puts a .pub file's bytes in memory, converts them, then
// reads the result (zero-terminated UTF-8 text owned by the converter) by address.
#pragma once

#include <cstdint>

extern "C" {
// Operation stream: its length in bytes (at least 2), or a failure code below.
int32_t pub_convert_json(const uint8_t *bytes, int32_t length);
const char *pub_json();
// One SVG document per page: the page count (at least 1), or a failure code below.
int32_t pub_convert(const uint8_t *bytes, int32_t length);
const char *pub_page(int32_t index);
// Code word of the last failure: "unsupported", "parse_failed", "no_page" or "exception"; or, for a
// Publisher document of a version that cannot be read, "unsupported_version:" and that version
// as Publisher names it ("unsupported_version:1.0").
const char *pub_error();
// Releases the stream and the pages; the error text stays.
void pub_free();
}

enum PubFailure : int32_t {
  PUB_UNSUPPORTED = -1,
  PUB_PARSE_FAILED = -2,
  PUB_NO_PAGE = -3,
  PUB_EXCEPTION = -4,
  PUB_UNSUPPORTED_VERSION = -5,
};
