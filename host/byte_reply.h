// Replies that carry a file's bytes (the embedded tree, a registered document): the whole file,
// or the one byte range a GET asks for, read as RFC 9110 reads the Range header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace ombrel {

struct RangeChoice {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // of the part
};

// What a Range header asks of a file of `size` bytes. Whole for anything but one well-formed
// "bytes" range: another unit, a malformed header, several ranges (which this server may and
// does ignore). Unsatisfiable when the range starts at or after the end (or asks for a suffix of
// nothing): the reply is then 416.
RangeChoice chooseRange(std::string_view header, std::uint64_t size);

// Reads `length` bytes at `offset` of the file into the sink; false when that failed.
using ByteReader = std::function<bool(std::uint64_t offset, std::size_t length, httplib::DataSink& sink)>;

// Answers with the file's bytes: 200, 206 with Content-Range for one range of a GET (unless an
// If-Range other than `lastModified` asks for the whole), or 416 with "Content-Range: bytes
// */size". `read` is only called while the reply is written, possibly after the handler returned.
void sendBytes(const httplib::Request& req, httplib::Response& res, std::uint64_t size,
               const std::string& type, ByteReader read, std::string_view lastModified = {});

}  // namespace ombrel
