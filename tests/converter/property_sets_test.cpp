/*
 * Runs whole corpus documents through pub_convert_json and compares the properties record of the
 * resulting stream with an expected map; two smaller tests call readPropertySets and fileTimeText
 * directly. The result is fetched by a separate call to pub_json, so it has to be read after its
 * own conversion and before the next.
 */
#include "entry_points.h"
#include "property_sets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::vector<uint8_t> corpus(const std::string &relative) {
  std::ifstream file(std::string(CORPUS_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(file) << relative;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The record that follows "meta" in the document's operation stream.
nlohmann::json propertiesRecord(const std::string &relative) {
  const auto bytes = corpus(relative);
  // The return value is not looked at; a failed conversion shows when parsing or at() throws.
  // Parsing copies the text, so the record stays valid through later conversions.
  pub_convert_json(bytes.data(), static_cast<int32_t>(bytes.size()));
  const auto ops = nlohmann::json::parse(pub_json());
  EXPECT_EQ(ops.at(1).at(0), "meta") << relative;
  return ops.at(2);
}

TEST(PropertySets, OpenTheStreamWithWhatTheFileSays) {
  const std::map<std::string, std::map<std::string, std::string>> cases = {
      {"extra/modeshape--microsoft-publisher-2003.pub",
       {{"title", "Example Publisher 2003 Document"}, {"subject", "Testing document extractors"},
        {"author", "Jeroen Wester"}, {"keywords", "extractor, test, rdf,"}, {"comments", "These are some sample comments."},
        {"category", "example documents"}, {"manager", "Jeroen Wester"}, {"company", "Aduna"}, {"appVersion", "11"},
        {"saved", "2006-02-10T10:28:48Z"}, {"thumbnail", "wmf"}}},
      // The root entry's time is 0 here: no date rather than 1601.
      {"libmspub-test/14.0/metadata.pub",
       {{"title", "Title"}, {"subject", "Subject"}, {"author", "Author"}, {"keywords", "Keywords"}, {"comments", "Comments"},
        {"category", "Category"}, {"manager", "Manager"}, {"company", "Company"}, {"appVersion", "14"}, {"thumbnail", "wmf"}}},
      // An author of one space is no author.
      {"poi/SampleNewsletter.pub", {{"appVersion", "11"}, {"saved", "2004-04-19T18:01:39Z"}, {"thumbnail", "wmf"}}},
      // Publisher 98: no summary at all, the save time from the compound file.
      {"libmspub-test/8.5/wizard98.pub", {{"saved", "2018-07-17T00:57:22Z"}}},
  };
  for (const auto &[file, expected] : cases) {
    const auto record = propertiesRecord(file);
    EXPECT_EQ(record.at(0), "documentProperties") << file;
    // The maps are compared whole, so a key too many fails as well: leaving out author is what
    // checks the blank one.
    EXPECT_EQ(record.at(1).get<decltype(expected)>(), expected) << file;
  }
}

TEST(PropertySets, APlainFileHasNone) {
  const auto bytes = corpus("libmspub-test/1.0/EMPTY1.PUB");
  librevenge::RVNGStringStream input(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_TRUE(readPropertySets(input).empty());
  // The stream must be back at its start for whoever reads it next.
  EXPECT_EQ(input.tell(), 0);
}

TEST(PropertySets, FileTimes) {
  // Ticks of 100 ns since 1601, with 11644473600 seconds up to 1970. The extra 12345678 ticks are
  // 1.23 seconds and are cut to 1. Zero means no date, while a single tick is already 1601; the
  // largest value lies beyond four-digit years and gives no text.
  const std::pair<uint64_t, std::string> cases[] = {
      {0, ""},
      {116444736000000000ull, "1970-01-01T00:00:00Z"},
      {116444736000000000ull + 951782400ull * 10000000 + 12345678, "2000-02-29T00:00:01Z"},
      {1, "1601-01-01T00:00:00Z"},
      {~0ull, ""},
  };
  for (const auto &[time, text] : cases) EXPECT_EQ(fileTimeText(time).cstr(), text) << time;
}

} // namespace
