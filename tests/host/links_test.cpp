// Which addresses a document's link may hand to the desktop.
#include "link_rules.h"

#include <gtest/gtest.h>

using namespace ombrel;

// A web address needs its scheme, "//" and a host; mailto needs an address after the colon.
// Schemes match in either case. Hosts that mean this machine are refused, so a document cannot
// reach a local server through a link. Spaces, line breaks and a length of 3020 characters are
// refused too.
TEST(LinkRules, OnlyPlainWebAndMailAddresses) {
  struct Case { std::string url; bool outside; };
  const Case cases[] = {
      {"https://www.example.org/page?a=1#b", true},
      {"HTTP://Example.org", true},
      {"http://example.org:8080/x", true},
      {"http://[2001:db8::1]/", true},
      {"mailto:lea@example.org?subject=Bonjour", true},
      {"mailto:", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,x", false},
      {"ftp://example.org/", false},
      {"http:example.org", false},
      {"http://", false},
      {"https://moi@example.org/", false},  // credentials disguise the host
      {"http://localhost:8080/", false},
      {"http://127.0.0.1:4000/api/quit", false},
      {"http://[::1]/", false},
      {"http://example.org/a b", false},
      {"http://example.org/\n", false},
      {"", false},
      {"https://example.org/" + std::string(3000, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOutsideLink(c.url), c.outside) << c.url;
}
