// Pure pieces of the server: the redirect's query encoding, cookies, JSON fields, content types.
#include <gtest/gtest.h>

#include "auth.h"
#include "form_encoding.h"
#include "json_fields.h"
#include "web_tree.h"

namespace ombrel {

// A space becomes "+", so a real "+" must become %2B or it would be read back as a space. Other
// characters are escaped byte by byte in UTF-8: é gives %C3%A9.
TEST(FormEncoding, EscapesLikeStandardFormEncoding) {
  EXPECT_EQ(formEscape("aZ09-_.~"), "aZ09-_.~");
  EXPECT_EQ(formEscape("a,b"), "a%2Cb");
  EXPECT_EQ(formEscape("a b+c&d=e/é"), "a+b%2Bc%26d%3De%2F%C3%A9");
  EXPECT_EQ(formEscape(""), "");
}

// Both k entries go, not just the first. Params is a multimap, so the rest comes out sorted by
// name, with equal names in the order they were added: b=x before b=y.
TEST(FormEncoding, DropsTheKeyAndSortsTheRest) {
  httplib::Params params{{"open", "1111,2222"}, {"k", "secret"}, {"b", "x"}, {"k", "again"}, {"b", "y"}};
  EXPECT_EQ(queryWithoutKey(params), "b=x&b=y&open=1111%2C2222");
  EXPECT_EQ(queryWithoutKey({{"k", "secret"}}), "");
}

// The name must match whole: xom and omx do not count. Spaces around name and value are trimmed
// and surrounding quotes removed. "om" without "=" is no cookie, whereas "om=" is a cookie with an
// empty value, so callers must tell nullopt from "".
TEST(Cookies, FirstCookieOfTheNameCounts) {
  struct Case {
    std::string_view header;
    std::optional<std::string> om;
  } cases[] = {
      {"om=abc", "abc"},
      {"a=1; om=abc; om=def", "abc"},
      {"  om = abc ;b=2", "abc"},
      {"om=\"abc\"", "abc"},
      {"xom=abc; omx=def", std::nullopt},
      {"om", std::nullopt},
      {"", std::nullopt},
      {"om=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cookieValue(c.header, "om"), c.om) << c.header;
}

// A key spelled exactly wins over one that differs in case, as url does over Url. Entries that are
// not strings, like the 3, are left out of a list, and a body that is not an object reads as empty
// instead of throwing.
TEST(JsonFields, KeysMatchWithoutRegardToCase) {
  auto body = nlohmann::json::parse(R"({"ID":"a1","Files":["/x","/y",3],"path":7,"Url":"u","url":"exact"})");
  EXPECT_EQ(jsonText(body, "id"), "a1");
  EXPECT_EQ(jsonTextList(body, "files"), (std::vector<std::string>{"/x", "/y"}));
  EXPECT_EQ(jsonText(body, "path"), "");  // wrong type reads as empty
  EXPECT_EQ(jsonText(body, "url"), "exact");
  EXPECT_EQ(jsonText(body, "missing"), "");
  EXPECT_TRUE(jsonTextList(nlohmann::json::parse(R"({"files":null})"), "files").empty());
  EXPECT_EQ(jsonText(nlohmann::json::array(), "id"), "");
}

// The limit is 256 levels. Depth alone is judged, not whether the text is valid: 101 unclosed
// levels pass. In the last case the count stays at 0 after the extra closers; were it to fall to
// -4, the 257 openers would reach just 253 and slip through.
TEST(JsonDepth, CountsNestingOutsideStrings) {
  struct Case {
    std::string text;
    bool within;
  };
  const std::vector<Case> cases{
      {std::string(256, '[') + std::string(256, ']'), true},
      {std::string(257, '[') + std::string(257, ']'), false},
      {std::string(300, '['), false},  // cut off: still too deep
      {"{\"a\":" + std::string(100, '{') + "}", true},
      {"[\"" + std::string(1000, '[') + "\"]", true},  // brackets inside a string
      {"[\"\\\"" + std::string(1000, '[') + "\"]", true},  // after an escaped quote, still inside
      {"[]]]]]" + std::string(257, '['), false},  // closers never go below zero
  };
  for (const auto& c : cases) EXPECT_EQ(jsonDepthWithin(c.text), c.within) << c.text.substr(0, 40);
}

// The type follows from the ending after the last dot of the last path part, without regard to
// case. In a.b/LICENSE the dot belongs to the folder, so the name has no ending and gets the
// general binary type.
TEST(ContentTypes, ScriptsStylesAndModulesHaveTheirTypes) {
  struct Case {
    std::string_view name, type;
  } cases[] = {
      {"app/pub2svg.wasm", "application/wasm"},
      {"app/x.mjs", "text/javascript"},
      {"app/render.js", "text/javascript; charset=utf-8"},
      {"ui/desktop.css", "text/css; charset=utf-8"},
      {"ui/index.html", "text/html; charset=utf-8"},
      {"app/fonts/sans-R.ttf", "font/ttf"},
      {"assets/ui/atkinson-400.woff", "font/woff"},
      {"ui/icon.svg", "image/svg+xml"},
      {"ui/ICON.PNG", "image/png"},
      {"out/Lettre.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"app/LICENSE", "application/octet-stream"},
      {"a.b/LICENSE", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.name), c.type) << c.name;
}

// A lookup compares the whole name and resolves nothing: a folder, a leading slash or ".." finds
// no entry and gives nullptr. Callers must test the result before using it, as the ASSERT does
// here.
TEST(WebTree, FindsFilesByExactName) {
  WebTree tree({{"ui/index.html", "<html>"}, {"app/render.js", "x"}});
  ASSERT_NE(tree.find("app/render.js"), nullptr);
  EXPECT_EQ(tree.find("app/render.js")->data, "x");
  EXPECT_EQ(tree.find("app/"), nullptr);
  EXPECT_EQ(tree.find("/document/render.js"), nullptr);
  EXPECT_EQ(tree.find("app/../document/render.js"), nullptr);
}

}  // namespace ombrel
