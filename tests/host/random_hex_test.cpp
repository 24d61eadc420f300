/*
 * Checks that random keys have the right length and alphabet and do not repeat over 200 draws, and
 * that the text comparison agrees with plain equality.
 */
#include <gtest/gtest.h>

#include <set>

#include "random_hex.h"

namespace ombrel {

TEST(RandomHex, HasTwoLowercaseDigitsPerByte) {
  // Zero bytes must give an empty text, which also passes the alphabet check.
  for (std::size_t bytes : {0u, 1u, 8u, 24u}) {
    std::string text = randomHex(bytes);
    EXPECT_EQ(text.size(), 2 * bytes);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  }
}

TEST(RandomHex, KeysDoNotRepeatAndUseEveryDigit) {
  std::set<std::string> keys;
  std::set<char> digits;
  for (int i = 0; i < 200; ++i) {
    std::string key = randomHex(kKeyBytes);
    keys.insert(key);
    digits.insert(key.begin(), key.end());
  }
  EXPECT_EQ(keys.size(), 200u);
  EXPECT_EQ(digits.size(), 16u);  // a stuck nibble or a narrow alphabet would show here
}

// The last case gives explicit lengths to keep the bytes after the null: a comparison that stopped
// there would see "a" twice and call them equal.
TEST(ConstantTimeEqual, ComparesWholeTexts) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "xbc", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"", "a", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace ombrel
