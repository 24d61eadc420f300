/*
 * Turns a Range header into a choice of whole file, part or unsatisfiable, then sets the status,
 * headers and body source to match. sendBytes consults chooseRange only when its conditions on the
 * request hold; otherwise the choice keeps its default, Whole. The reader is moved into a content
 * provider and runs as the body is written, so whatever it captures must still be alive by then.
 */
#include "byte_reply.h"

#include <algorithm>
#include <limits>

#include "lower_case.h"
#include "header_space.h"

namespace ombrel {

namespace {

// Decimal digits only; a number too large for 64 bits reads as the largest one.
bool readNumber(std::string_view s, std::uint64_t& n) {
  // An empty number is malformed, so "bytes=-" ends up as the whole file.
  if (s.empty()) return false;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Testing before multiplying keeps n from wrapping; once at kMax it stays there, whatever
    // digits follow.
    n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
  }
  return true;
}

}  // namespace

RangeChoice chooseRange(std::string_view header, std::uint64_t size) {
  const RangeChoice whole;
  auto eq = header.find('=');
  if (eq == std::string_view::npos || lowerText(trimHeaderSpace(header.substr(0, eq))) != "bytes")
    return whole;
  // A list whose empty elements do not count.
  std::string_view spec;
  int count = 0;
  // "bytes=,0-9," counts one item and is honoured, while "bytes=0-1,5-6" counts two and gives the
  // whole file.
  for (std::string_view set = header.substr(eq + 1);;) {
    auto comma = set.find(',');
    if (auto item = trimHeaderSpace(set.substr(0, comma)); !item.empty()) {
      spec = item;
      ++count;
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (count != 1) return whole;

  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  // An open range such as "500-" keeps this maximum as its end until it is cut to the file's size.
  std::uint64_t first = 0, last = std::numeric_limits<std::uint64_t>::max();
  if (dash == 0) {
    std::uint64_t suffix = 0;
    if (!readNumber(spec.substr(1), suffix)) return whole;
    if (suffix == 0 || size == 0) return {RangeChoice::Unsatisfiable};
    // A suffix longer than the file takes all of it: "-500" of 200 bytes gives offset 0, length
    // 200.
    suffix = std::min(suffix, size);
    return {RangeChoice::Part, size - suffix, suffix};
  }
  if (!readNumber(spec.substr(0, dash), first)) return whole;
  if (dash + 1 < spec.size() && (!readNumber(spec.substr(dash + 1), last) || last < first)) return whole;
  // This must come before size - 1 is computed: an empty file always returns here, so the
  // subtraction cannot wrap.
  if (first >= size) return {RangeChoice::Unsatisfiable};
  last = std::min(last, size - 1);
  return {RangeChoice::Part, first, last - first + 1};
}

void sendBytes(const httplib::Request& req, httplib::Response& res, std::uint64_t size,
               const std::string& type, ByteReader read, std::string_view lastModified) {
  res.set_header("Accept-Ranges", "bytes");
  RangeChoice choice;
  // Ranges are a GET's only; an If-Range that does not name this version asks for the whole.
  if (req.method == "GET" && req.get_header_value_count("Range") == 1 &&
      (!req.has_header("If-Range") ||
       (!lastModified.empty() && req.get_header_value("If-Range") == lastModified))) {
    choice = chooseRange(req.get_header_value("Range"), size);
  }
  switch (choice.kind) {
    case RangeChoice::Unsatisfiable:
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    case RangeChoice::Part: {
      res.status = 206;
      // The end is inclusive: offset 100 and length 50 give "100-149". A Part is never empty, so
      // the - 1 cannot wrap.
      res.set_header("Content-Range", "bytes " + std::to_string(choice.offset) + "-" +
                                          std::to_string(choice.offset + choice.length - 1) + "/" +
                                          std::to_string(size));
      // Copied because choice is a local that is gone once the provider runs later.
      auto offset = choice.offset;
      res.set_content_provider(
          choice.length, type,
          [read = std::move(read), offset](std::size_t at, std::size_t length, httplib::DataSink& sink) {
            return read(offset + at, length, sink);
          });
      return;
    }
    case RangeChoice::Whole:
      // cpp-httplib takes a provider of length 0 for one of unknown length, asked again and again.
      if (size == 0) {
        res.set_content("", type);
      } else {
        res.set_content_provider(size, type, std::move(read));
      }
      return;
  }
}

}  // namespace ombrel
