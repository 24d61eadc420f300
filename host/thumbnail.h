// `ombrel --thumbnail ENTREE SORTIE TAILLE`: a PNG of the document's first page, its larger side
// TAILLE pixels at most, for desktop thumbnailers (packaging/linux/ombrel.thumbnailer). The
// preview picture the file carries is used when it is large enough and still fits the first
// page's shape (a page resized since the last save makes it stale); otherwise the page is drawn
// by the headless conversion, as --convert=png draws it.
#pragma once

#include <string>
#include <vector>

#include "web_tree.h"

namespace ombrel {

bool isThumbnailCommand(const std::vector<std::string>& args);
// 0 written, 1 the document cannot be read or drawn, 2 a usage error.
int runThumbnail(const std::vector<std::string>& args, const WebTree& web);

}  // namespace ombrel
