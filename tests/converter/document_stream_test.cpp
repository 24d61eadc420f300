#include "document_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using librevenge::RVNG_SEEK_CUR;
using librevenge::RVNG_SEEK_END;
using librevenge::RVNG_SEEK_SET;

// Seeks mean the same in both builds: absolute positions are unsigned 32-bit values (past the end
// they fail at the end, not at the start, which made damaged documents loop), relative ones signed.
TEST(DocumentStream, SeeksAlikeInEveryBuild) {
  const std::vector<uint8_t> bytes(100, 7);
  auto stream = openDocumentStream(bytes.data(), static_cast<int32_t>(bytes.size()));
  struct Case { long offset; librevenge::RVNG_SEEK_TYPE type; int result; long position; };
  const Case cases[] = {
      {40, RVNG_SEEK_SET, 0, 40},
      {-10, RVNG_SEEK_CUR, 0, 30},
      {-31, RVNG_SEEK_CUR, -1, 0},
      {static_cast<long>(int32_t(0xF6000000u)), RVNG_SEEK_SET, -1, 100},
      {static_cast<long>(0xF6000000u), RVNG_SEEK_SET, -1, 100},
      {static_cast<long>(0x100000010ull), RVNG_SEEK_SET, 0, 16},
      {-1, RVNG_SEEK_END, 0, 99},
      {5, RVNG_SEEK_END, -1, 100},
      {100, RVNG_SEEK_SET, 0, 100},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(stream->seek(c.offset, c.type), c.result) << c.offset;
    EXPECT_EQ(stream->tell(), c.position) << c.offset;
  }
  EXPECT_TRUE(stream->isEnd());
}

TEST(DocumentStream, ReadsStopAtTheEnd) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  auto stream = openDocumentStream(bytes.data(), 5);
  stream->seek(3, RVNG_SEEK_SET);
  unsigned long got = 0;
  const unsigned char *data = stream->read(~0ul, got);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(data[0], 4);
  EXPECT_EQ(stream->read(1, got), nullptr);
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(openDocumentStream(nullptr, 0)->isStructured());
}

} // namespace
