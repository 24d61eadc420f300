// Settings kept between runs: window-size (the page reports its window's size as it changes),
// recent (the documents opened lately that still exist) and open-recent (one of them, by its
// place in that list: the page never names a path).
#include "app.h"

#include <algorithm>
#include <sys/stat.h>

namespace ombrel {
namespace {

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The recent documents that still exist, in the list's order.
std::vector<std::string> existingRecent(SettingsStore& settings) {
  std::vector<std::string> out;
  for (const auto& p : settings.get().recent) {
    if (isFile(p)) out.push_back(p);
  }
  return out;
}

}  // namespace

ApiResult App::apiWindowSize(ApiCall& call) {
  Json body = call.jsonBody();
  const Json* width = jsonField(body, "width");
  const Json* height = jsonField(body, "height");
  if (!width || !height || !width->is_number() || !height->is_number()) return failure("taille inconnue");
  // Clamped while still a double: a huge number does not fit an int.
  auto pixels = [](const Json* v) { return static_cast<int>(std::clamp(v->get<double>(), 0.0, 1e5)); };
  settings.setWindowSize(pixels(width), pixels(height));
  return ok();
}

ApiResult App::apiRecent(ApiCall&) {
  Json list = Json::array();
  for (const auto& p : existingRecent(settings)) list.push_back(Json{{"name", baseName(p)}, {"folder", folderOf(p)}});
  return value(Json{{"recent", std::move(list)}});
}

ApiResult App::apiOpenRecent(ApiCall& call) {
  const Json body = call.jsonBody();
  const Json* index = jsonField(body, "index");
  auto recent = existingRecent(settings);
  if (!index || !index->is_number_unsigned() || index->get<std::size_t>() >= recent.size())
    return failure("document récent inconnu");
  std::string path = recent[index->get<std::size_t>()];
  return value(filesReply(describe(registerFiles({path}))));
}

}  // namespace ombrel
