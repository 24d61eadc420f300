// The pieces of a path, read from its text alone (the disk is never asked).
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The last element of a path, trailing slashes ignored: "/a/b.pub" -> "b.pub", "/" -> "/",
// "" -> ".".
std::string baseName(std::string_view path);

// The folder a path's last element is in: "/a/b.pub" -> "/a", "/b.pub" -> "/", "b.pub" -> ".".
std::string folderOf(std::string_view path);

// The extension of a path's last element: from its last "." to the end, in lower case, without
// the dot; empty when the last element has no ".".
std::string extensionOf(std::string_view path);

}  // namespace ombrel
