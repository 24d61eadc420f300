// `ombrel --info FICHIER…`: a document's facts as JSON on standard output, the shape of
// web/document/facts.js (the window's properties dialog shows the same), with the file's own
// "file": {"path", "name", "size"}. The facts are taken by the headless conversion page (kind
// "info"), so that the faces named are the ones the pages are drawn with. One file: one object;
// several: an array of them. A file that cannot be read: {"file": …, "error": MESSAGE}, exit 1.
#pragma once

#include <string>
#include <vector>

#include "web_tree.h"

namespace ombrel {

bool isInfoCommand(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args, const WebTree& web);

}  // namespace ombrel
