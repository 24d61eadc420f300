/*
 * Turns a document held in memory into one JSON operation stream or into one SVG text per page.
 * Both conversions wrap the bytes in a stream, run the same support test and hand the rewound
 * stream to libmspub with a generator of their own. Results and error word are globals, so a
 * pointer handed out holds only until a later call changes that text, and calls must not overlap.
 */
#include "entry_points.h"

#include <memory>
#include <string>
#include <vector>

#include <libmspub/libmspub.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include "document_stream.h"
#include "json_drawing_generator.h"
#include "property_sets.h"
#include "publisher_version.h"

namespace {

// The module's results, kept between calls and handed out by address.
std::string jsonText;
std::string errorText;
std::vector<std::string> pageTexts;
const char emptyText[] = "";

// Copies the word, so a temporary's c_str() may be passed, as unsupported does.
int32_t fail(int32_t code, const char *word) {
  errorText = word;
  return code;
}

// Support test, shared by both paths: 0 when the document can be read (the stream is then back at
// its start), else the failure to report.
int32_t unsupported(librevenge::RVNGInputStream &input) {
  if (libmspub::MSPUBDocument::isSupported(&input)) {
    input.seek(0, librevenge::RVNG_SEEK_SET);
    return 0;
  }
  if (const char *version = unreadablePublisherVersion(input))
    return fail(PUB_UNSUPPORTED_VERSION, (std::string("unsupported_version:") + version).c_str());
  return fail(PUB_UNSUPPORTED, "unsupported");
}

} // namespace

extern "C" {

int32_t pub_convert_json(const uint8_t *bytes, int32_t length) {
  // An unsupported document returns before the generator exists, so without this pub_json would
  // still show the previous result.
  jsonText.clear();
  errorText.clear();
  try {
    std::unique_ptr<librevenge::RVNGInputStream> input = openDocumentStream(bytes, length);
    if (const int32_t failure = unsupported(*input)) return failure;
    bool parsed;
    {
      JsonDrawingGenerator generator(jsonText);
      // Must come before the parse: the generator writes these facts ahead of the first page.
      generator.documentProperties(readPropertySets(*input));
      parsed = libmspub::MSPUBDocument::parse(input.get(), &generator);
    }
    // Closes the array the generator opened, after a failed parse too; with no operation at all
    // the text would be "[]", 2 bytes.
    jsonText += ']';
    if (!parsed) return fail(PUB_PARSE_FAILED, "parse_failed");
    return static_cast<int32_t>(jsonText.size());
  } catch (...) {
    // No C++ exception may leave through the C interface.
    return fail(PUB_EXCEPTION, "exception");
  }
}

const char *pub_json() { return jsonText.c_str(); }

int32_t pub_convert(const uint8_t *bytes, int32_t length) {
  pageTexts.clear();
  errorText.clear();
  try {
    std::unique_ptr<librevenge::RVNGInputStream> input = openDocumentStream(bytes, length);
    if (const int32_t failure = unsupported(*input)) return failure;
    librevenge::RVNGStringVector svgs;
    librevenge::RVNGSVGDrawingGenerator generator(svgs, "svg");
    if (!libmspub::MSPUBDocument::parse(input.get(), &generator))
      return fail(PUB_PARSE_FAILED, "parse_failed");
    if (svgs.empty()) return fail(PUB_NO_PAGE, "no_page");
    pageTexts.reserve(svgs.size());
    for (unsigned i = 0; i < svgs.size(); ++i)
      pageTexts.push_back(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n") +
                          svgs[i].cstr());
    return static_cast<int32_t>(pageTexts.size());
  } catch (...) {
    // Drops pages stored before the throw, so pub_page gives the empty text for them.
    pageTexts.clear();
    return fail(PUB_EXCEPTION, "exception");
  }
}

const char *pub_page(int32_t index) {
  // The sign is tested first, since a negative index cast to size_t would become huge.
  if (index < 0 || static_cast<size_t>(index) >= pageTexts.size()) return emptyText;
  return pageTexts[index].c_str();
}

const char *pub_error() { return errorText.c_str(); }

void pub_free() {
  // Swapping with a temporary gives the memory back, where clear() could keep the capacity.
  std::vector<std::string>().swap(pageTexts);
  std::string().swap(jsonText);
}

} // extern "C"
