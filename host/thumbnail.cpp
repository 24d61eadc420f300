/*
 * Writes a PNG thumbnail for one document, trying the cheaper road first. runThumbnail() checks
 * the arguments, reads the whole file and asks currentPreview() for the embedded picture, which
 * must be large enough and shaped like the first page. Failing that, drawnFirstPage() runs the
 * conversion into a temporary folder with standard output silenced and reads the first image back.
 * Whichever picture results is fitted to the size asked for, encoded and written.
 */
#include "thumbnail.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_convert.h"
#include "document_stream.h"
#include "entry_points.h"
#include "folder_scan.h"
#include "lower_case.h"
#include "path_names.h"
#include "picture.h"
#include "property_sets.h"
#include "safe_write.h"
#include "startup.h"
#include "text_stdout.h"
#include "unique_fd.h"

namespace ombrel {

namespace {

constexpr int kMostSize = 4096;
// 1 GiB still fits the signed 32-bit length that the document functions take, which the casts
// below rely on.
constexpr std::uintmax_t kMostDocumentBytes = 1ull << 30;
// The preview and the page may differ this much in their proportions and still be one picture.
constexpr double kShapeTolerance = 0.04;

constexpr const char* kUsage = "ombrel : --thumbnail attend ENTREE SORTIE TAILLE, par exemple "
                               "ombrel --thumbnail affiche.pub affiche.png 256";

// The first page's width over its height, from the operation stream; 0 when there is no page.
double firstPageShape(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (pub_convert_json(data, static_cast<std::int32_t>(bytes.size())) <= 0) return 0;
  double shape = 0;
  // Parsing without exceptions yields a discarded value on bad JSON, which then fails the array
  // test. The parsed tree holds its own copy of the data, so the converter's buffer can be freed
  // at once.
  auto ops = nlohmann::json::parse(pub_json(), nullptr, false);
  pub_free();
  if (!ops.is_array()) return 0;
  for (const auto& op : ops) {
    if (!op.is_array() || op.size() < 2 || op[0] != "startPage" || !op[1].is_object()) continue;
    // atof() stops where the number ends, so a unit suffix is ignored: 8.5in by 11in gives a shape
    // of about 0.773.
    double w = std::atof(op[1].value("svg:width", "0").c_str());
    double h = std::atof(op[1].value("svg:height", "0").c_str());
    if (w > 0 && h > 0) shape = w / h;
    break;
  }
  return shape;
}

// The file's own preview, when it can stand for a thumbnail of `size`.
std::optional<Rgba> currentPreview(const std::string& bytes, int size) {
  auto stream = openDocumentStream(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
  auto preview = metafileBitmap(previewMetafile(*stream));
  // A smaller preview would have to be enlarged, so 200 by 150 is refused when 256 is asked for.
  if (!preview || std::max(preview->width, preview->height) < size) return std::nullopt;
  const double page = firstPageShape(bytes);
  const double own = double(preview->width) / preview->height;
  // The tolerance is relative to the page: for a page shape of 0.707, previews from about 0.679 to
  // 0.735 pass.
  if (page <= 0 || std::abs(own - page) > kShapeTolerance * page) return std::nullopt;
  return preview;
}

// Standard output pointed at /dev/null for as long as it lives: the conversion's lines are not
// the thumbnailer's business.
class QuietStdout {
public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    // Text already buffered must leave before the switch, or it would end up in /dev/null.
    std::fflush(stdout);
    UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null.valid()) ::dup2(null.get(), STDOUT_FILENO);
  }
  ~QuietStdout() {
    // Likewise, the conversion's buffered lines are drained before the real output comes back, or
    // they would appear there.
    std::fflush(stdout);
    if (saved_.valid()) ::dup2(saved_.get(), STDOUT_FILENO);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

private:
  UniqueFd saved_;
};

// The first page drawn by the headless conversion; `explained` when the conversion said on
// standard error why there is none.
std::optional<Rgba> drawnFirstPage(const std::string& source, const WebTree& web, bool& explained) {
  TemporaryFolder folder;
  if (folder.path().empty()) return std::nullopt;
  int status;
  {
    QuietStdout quiet;
    status = runConvert({"--convert=png", "--out=" + folder.path(), "--", source}, web);
  }
  explained = status != 0;
  if (status != 0) return std::nullopt;
  std::string stem = baseName(source);
  // Drops the four characters of « .pub », so callers must pass a name with that extension. For
  // affiche.pub the loop looks for affiche.png, then affiche-01.png.
  stem = stem.substr(0, stem.size() - 4);
  for (const auto& name : {stem + ".png", stem + "-01.png"}) {
    if (auto page = readPng(folder.path() + "/" + name)) return page;
  }
  return std::nullopt;
}

}  // namespace

bool isThumbnailCommand(const std::vector<std::string>& args) {
  return !args.empty() && lowerText(args.front()) == "--thumbnail";
}

int runThumbnail(const std::vector<std::string>& args, const WebTree& web) {
  int size = 0;
  if (args.size() == 4) {
    const std::string& s = args[3];
    auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), size);
    // The whole argument must be a number: 256px stops early and becomes 0, which the range test
    // below refuses.
    if (err != std::errc() || end != s.data() + s.size()) size = 0;
  }
  if (args.size() != 4 || size < 1 || size > kMostSize || args[1].empty() || args[2].empty()) {
    std::fprintf(stderr, "%s (TAILLE de 1 à %d pixels).\n", kUsage, kMostSize);
    return 2;
  }
  const std::string cwd = currentDir();
  const std::string source = cleanPath(args[1].starts_with('/') ? args[1] : cwd + "/" + args[1]);
  const std::string target = cleanPath(args[2].starts_with('/') ? args[2] : cwd + "/" + args[2]);
  std::error_code ec;
  auto bytesOnDisk = std::filesystem::file_size(source, ec);
  if (ec || !std::filesystem::is_regular_file(source, ec) || bytesOnDisk > kMostDocumentBytes) {
    std::fprintf(stderr, "ombrel : %s : le fichier ne peut pas être lu.\n", args[1].c_str());
    return 1;
  }
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  auto picture = currentPreview(bytes, size);
  // The conversion takes .pub files only: another name is seen through a link that has one.
  bool explained = false;
  if (!picture) {
    if (extensionOf(source) == "pub") {
      picture = drawnFirstPage(source, web, explained);
    } else {
      // This folder must outlive the conversion that reads through its link. Removing it deletes
      // the link, not the document it points to.
      TemporaryFolder named;
      std::string link = named.path() + "/document.pub";
      if (!named.path().empty() && ::symlink(source.c_str(), link.c_str()) == 0) picture = drawnFirstPage(link, web, explained);
    }
  }
  if (!picture) {
    // A conversion that failed has already given its reason on standard error, so a second message
    // would only repeat it.
    if (!explained) std::fprintf(stderr, "ombrel : %s : aucune page n’a pu être dessinée.\n", args[1].c_str());
    return 1;
  }
  auto png = pngBytes(fitWithin(*picture, size));
  if (!png) {
    std::fprintf(stderr, "ombrel : %s\n", png.error().c_str());
    return 1;
  }
  if (auto wrote = writeFile(target, bytesSource(*png)); !wrote) {
    std::fprintf(stderr, "ombrel : %s\n", wrote.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ombrel
