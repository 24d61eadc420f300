/*
 * Indexes the web files by name for lookup and picks a content type from a name's extension. The
 * index copies views, not bytes, so the names and data behind the WebFile list must outlive the
 * tree.
 */
#include "web_tree.h"

#include <array>
#include <string>
#include <utility>

#include "path_names.h"

namespace ombrel {

WebTree::WebTree(const std::vector<WebFile>& files) {
  // When a name occurs twice, emplace keeps the first file and ignores the later one.
  for (const auto& f : files) files_.emplace(f.name, f);
}

// The match is exact, letter case included. The pointer leads into the tree's own map, so it must
// not outlive the tree.
const WebFile* WebTree::find(std::string_view name) const {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

std::string_view contentTypeFor(std::string_view name) {
  // Every reply carries "nosniff", so scripts and style sheets must have their proper types.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"pdf", "application/pdf"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  }};
  std::string ext = extensionOf(name);
  // Keys are lower case without a dot, and `ext` must have that form to match. The array's size
  // must equal its rows: a spare empty pair would match an empty extension and return an empty
  // type.
  for (const auto& [key, type] : kTypes) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace ombrel
