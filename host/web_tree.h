// The web application's files as served: a read-only table of names (relative to web/, like
// "app/render.js") and their bytes, and the content type of each file extension.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel {

struct WebFile {
  std::string_view name;
  std::string_view data;
};

class WebTree {
public:
  WebTree() = default;
  explicit WebTree(const std::vector<WebFile>& files);
  // The file at a name relative to the tree's root, or nullptr.
  const WebFile* find(std::string_view name) const;
  std::size_t size() const { return files_.size(); }

private:
  std::unordered_map<std::string_view, WebFile> files_;
};

// Content type by the name's extension; "application/octet-stream" when unknown.
std::string_view contentTypeFor(std::string_view name);

// The tree embedded in the program at build time (defined in main.cpp, next to the table).
WebTree embeddedWebTree();

}  // namespace ombrel
