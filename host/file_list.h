// `--files-from=LISTE`: the paths to convert, one a line (or NUL-separated with `--null`), from
// a file or, for "-", from standard input.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace ombrel {

// Splits a list's text: lines (a final "\r" dropped, as a list written on Windows has) or
// NUL-separated entries; empty entries are left out.
std::vector<std::string> splitFileList(const std::string& text, bool nul);

// Reads the list `list` ("-": standard input). The error is the French line for the user.
std::expected<std::vector<std::string>, std::string> readFileList(const std::string& list, bool nul);

// Where a listed file's outputs go under --out: its path relative to `cwd` when it lies below
// it, else its absolute path without the leading "/" ("/srv/a.pub" -> "srv/a.pub").
std::string listedRelativePath(const std::string& path, const std::string& cwd);

}  // namespace ombrel
