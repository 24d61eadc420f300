/*
 * Checks the pub_ conversion functions on sample documents under CORPUS_DIR and on small made-up
 * inputs. A conversion returns a positive count or an error code, and its text is then read
 * through pub_json, pub_page or pub_error. These results outlive the call that made them, so the
 * tests copy them into strings before converting again, and check which results another conversion
 * or pub_free leaves in place.
 */
#include "encoding_check.h"
#include "entry_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file that cannot be opened is recorded as a failure with its name, but the test goes on with
// an empty vector.
std::vector<uint8_t> corpus(const std::string &relative) {
  std::ifstream file(std::string(CORPUS_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(file) << relative;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int32_t convertJson(const std::vector<uint8_t> &bytes) {
  return pub_convert_json(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(EntryPoints, LegacyEncodingsAreAvailable) { EXPECT_TRUE(legacyEncodingsAvailable()); }

TEST(EntryPoints, RejectsWhatIsNotAPublisherDocument) {
  const std::string text = "Ceci n'est pas un document Publisher.\n";
  const std::vector<uint8_t> inputs[] = {
      std::vector<uint8_t>(text.begin(), text.end()),
      {},
      // A later version's "Contents" header as a plain file: no Publisher version wrote that.
      {0xe8, 0xac, 0x2c, 0x00, 0x00, 0x00},
  };
  // Both entry points must refuse each input with the same code and text, and the refused stream
  // must read as empty rather than as null.
  for (const auto &input : inputs) {
    EXPECT_EQ(convertJson(input), PUB_UNSUPPORTED);
    EXPECT_STREQ(pub_error(), "unsupported");
    EXPECT_STREQ(pub_json(), "");
    EXPECT_EQ(pub_convert(input.data(), static_cast<int32_t>(input.size())), PUB_UNSUPPORTED);
    EXPECT_STREQ(pub_error(), "unsupported");
  }
  // A null pointer with length 0 must be refused like the empty vector, without being read.
  EXPECT_EQ(pub_convert_json(nullptr, 0), PUB_UNSUPPORTED);
}

TEST(EntryPoints, NamesTheVersionOfAPublisherFileItCannotRead) {
  const std::vector<uint8_t> empty1 = corpus("libmspub-test/1.0/EMPTY1.PUB");
  EXPECT_EQ(convertJson(empty1), PUB_UNSUPPORTED_VERSION);
  EXPECT_STREQ(pub_error(), "unsupported_version:1.0");
  EXPECT_STREQ(pub_json(), "");
  EXPECT_EQ(pub_convert(empty1.data(), static_cast<int32_t>(empty1.size())), PUB_UNSUPPORTED_VERSION);
  EXPECT_STREQ(pub_error(), "unsupported_version:1.0");
  // Its first bytes alone are not enough to be taken for a document.
  const std::vector<uint8_t> head(empty1.begin(), empty1.begin() + 2);
  EXPECT_EQ(convertJson(head), PUB_UNSUPPORTED);
  EXPECT_STREQ(pub_error(), "unsupported");
}

TEST(EntryPoints, ConvertsADocumentToAClosedStream) {
  const int32_t n = convertJson(corpus("libmspub-test/8.5/wizard98.pub"));
  // Stops the test before front() and back() are called on a string that could be empty.
  ASSERT_GT(n, 2);
  const std::string json = pub_json();
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(pub_json()));
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(json.back(), ']');
  // rfind from position 0 can match only at the start, so this tests a prefix without searching
  // the whole stream.
  EXPECT_EQ(json.rfind("[[\"startDocument\",{}],\n[\"meta\",{", 0), 0u);
  EXPECT_NE(json.find("[\"endDocument\"]]"), std::string::npos);
  EXPECT_STREQ(pub_error(), "");
  pub_free();
  EXPECT_STREQ(pub_json(), "");
}

// metadata.pub whose page list names its master page where its one page was: no page of its own.
TEST(EntryPoints, DocumentWithoutPagesGivesCompleteStream) {
  const int32_t n = convertJson(corpus("../damaged/no-own-page.pub"));
  ASSERT_GT(n, 0);
  const std::string json = pub_json();
  EXPECT_EQ(json.find("startPage"), std::string::npos);
  EXPECT_NE(json.find("[\"meta\",{"), std::string::npos);
  // The closing text is 16 characters long, so this compares the very end of the stream.
  EXPECT_EQ(json.substr(json.size() - 16), "[\"endDocument\"]]");
  const std::vector<uint8_t> bytes = corpus("../damaged/no-own-page.pub");
  // The same bytes that give a valid stream are an error here, because this entry point counts
  // pages and there are none.
  EXPECT_EQ(pub_convert(bytes.data(), static_cast<int32_t>(bytes.size())), PUB_NO_PAGE);
  EXPECT_STREQ(pub_error(), "no_page");
}

TEST(EntryPoints, NewsletterGivesFourPagesWithPictures) {
  ASSERT_GT(convertJson(corpus("poi/SampleNewsletter.pub")), 0);
  const std::string json = pub_json();
  EXPECT_EQ(count(json, "[\"startPage\","), 4);
  EXPECT_GE(count(json, "\"draw:fill-image\":"), 4);
  EXPECT_NE(json.find("\"librevenge:mime-type\":\"image/jpeg\""), std::string::npos);
}

TEST(EntryPoints, DatesAreUtcWhateverTheTimeZone) {
  const std::vector<uint8_t> bytes = corpus("poi/LinkAt10And20And30.pub");
  // This zone is 14 hours ahead of UTC: a date written in local time would read 05:13:47 on 31
  // August instead of 15:13:47 on the 30th.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  ASSERT_GT(convertJson(bytes), 0);
  EXPECT_NE(std::string(pub_json()).find("\"dc:date\":\"2008-08-30T15:13:47Z\""), std::string::npos);
  // The variable belongs to the whole process, so it is removed and the zone read again before
  // other tests run.
  unsetenv("TZ");
  tzset();
}

TEST(EntryPoints, PagesFailuresAndBothResultsHeldAtOnce) {
  const std::vector<uint8_t> doc = corpus("poi/Sample.pub");
  const int32_t pages = pub_convert(doc.data(), static_cast<int32_t>(doc.size()));
  ASSERT_GE(pages, 1);
  // Valid indices run from 0 to pages - 1; one step outside at either end gives an empty string.
  EXPECT_STREQ(pub_page(-1), "");
  EXPECT_STREQ(pub_page(pages), "");
  const std::string first = pub_page(0);
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n", 0), 0u);

  ASSERT_GT(convertJson(doc), 0);
  // `first` is a copy, so it still holds the earlier page even if the library has reused its
  // buffer.
  EXPECT_EQ(pub_page(0), first) << "the stream leaves the pages alone";
  const std::string json = pub_json();
  ASSERT_GT(pub_convert(doc.data(), static_cast<int32_t>(doc.size())), 0);
  EXPECT_EQ(pub_json(), json) << "the pages leave the stream alone";

  const std::string text = "plain text";
  EXPECT_EQ(pub_convert_json(reinterpret_cast<const uint8_t *>(text.data()), 10), PUB_UNSUPPORTED);
  pub_free();
  EXPECT_STREQ(pub_error(), "unsupported") << "pub_free keeps the error text";
  EXPECT_STREQ(pub_page(0), "");
  EXPECT_STREQ(pub_json(), "");
}

// Horizontal text scales are percentages of the normal width: text-format.pub narrows a run to 80 %,
// wizard98.pub widens runs by 0.1 %.
TEST(EntryPoints, TextScaleIsAPercentageOfTheNormalWidth) {
  const std::pair<const char *, const char *> cases[] = {
      {"libmspub-test/9.0/text-format.pub", "\"fo:text-scale\":\"80.0000%\""},
      {"libmspub-test/8.5/wizard98.pub", "\"fo:text-scale\":\"100.1000%\""},
  };
  for (const auto &[file, scale] : cases) {
    ASSERT_GT(convertJson(corpus(file)), 0) << file;
    const std::string json = pub_json();
    EXPECT_NE(json.find(scale), std::string::npos) << file;
    // Beyond the one expected value, every scale in the stream is checked, as one wrong run would
    // be hidden by a correct one.
    for (size_t at = json.find("\"fo:text-scale\":\""); at != std::string::npos;
         at = json.find("\"fo:text-scale\":\"", at + 1)) {
      // The searched key with its opening quote is 17 characters long, so the number starts there;
      // stod stops at the percent sign, and "80.0000%" gives 80.
      const double percent = std::stod(json.substr(at + 17));
      // The bounds catch a fraction written as a percentage: 0.8 instead of 80 would fail.
      EXPECT_TRUE(percent > 1 && percent < 1000) << file << ": " << percent;
    }
  }
  pub_free();
}

// A damaged document: libmspub decides, but never a crash, and the stream stays closed.
TEST(EntryPoints, TruncatedDocumentsFailCleanly) {
  const std::vector<uint8_t> doc = corpus("poi/SampleNewsletter.pub");
  // The cuts run from the first 512 bytes to all but the last 1000, so reading breaks off at
  // different depths.
  for (size_t keep : {size_t(512), doc.size() / 3, doc.size() / 2, doc.size() - 1000}) {
    std::vector<uint8_t> cut(doc.begin(), doc.begin() + static_cast<long>(keep));
    const int32_t n = convertJson(cut);
    if (n > 0) {
      EXPECT_EQ(std::string(pub_json()).back(), ']');
    } else {
      // A refusal may carry only these two codes; the printed value shows which one came instead.
      EXPECT_TRUE(n == PUB_UNSUPPORTED || n == PUB_PARSE_FAILED) << n;
    }
  }
}

} // namespace
