// Document file endpoints: open-dialog, file, save, reveal, external.
#include "app.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "build_settings.h"
#include "byte_reply.h"
#include "output_kinds.h"
#include "percent_encode.h"
#include "platform.h"
#include "request_body.h"
#include "safe_write.h"
#include "system_errors.h"
#include "unique_fd.h"
#include "write_probe.h"
#include "system_errors.h"

namespace ombrel {
namespace {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), written without the locale's names.
std::string httpDate(std::time_t t) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The time of an HTTP date, or -1 when the text is not one.
std::time_t parseHttpDate(const std::string& text) {
  static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char day[4], month[4];
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &tm.tm_mday, month, &tm.tm_year,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 7)
    return -1;
  auto m = months.find(month);
  if (m == std::string_view::npos || m % 3 != 0) return -1;
  tm.tm_mon = static_cast<int>(m / 3);
  tm.tm_year -= 1900;
  return timegm(&tm);
}

}  // namespace

std::string App::dialogStart() {
  std::string folder;
  {
    std::lock_guard lock(mu);
    folder = lastFolder;
  }
  struct stat st;
  if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
  return platform::documentsDir();
}

void App::rememberFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::lock_guard lock(mu);
  lastFolder = folder;
}

ApiResult App::apiOpenDialog(ApiCall&) {
  auto paths = platform::dialogOpenFiles("Ouvrir des fichiers Publisher", dialogStart());
  if (!paths.empty()) rememberFolder(folderOf(paths.front()));
  return value(filesReply(describe(registerFiles(paths))));
}

ApiResult App::apiFile(ApiCall& call) {
  std::string path;
  {
    std::lock_guard lock(mu);
    auto found = files.find(call.param("id"));
    if (found == files.end()) return failure("fichier inconnu");
    path = found->second;
  }
  auto cannotRead = [](int err) { return failure("le fichier ne peut pas être lu : " + systemReason(err)); };
  // Shared with the reply, which streams from the file after this handler has returned.
  // Opened without waiting, so that a pipe named like a document cannot hold the request.
  auto file = std::make_shared<UniqueFd>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file->valid()) return cannotRead(errno);
  struct stat st;
  if (::fstat(file->get(), &st) != 0) return cannotRead(errno);
  if (S_ISDIR(st.st_mode)) return cannotRead(EISDIR);
  if (!S_ISREG(st.st_mode)) return failure("le fichier ne peut pas être lu : ce n’est pas un fichier ordinaire");

  auto& res = call.res;
  std::string modified = httpDate(st.st_mtime);
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Name", escapePathSegment(baseName(path)));
  res.set_header("Last-Modified", modified);
  // As for any static file: an unchanged copy in the browser's cache wins over a byte range.
  if (call.req.has_header("If-Modified-Since")) {
    std::time_t since = parseHttpDate(call.req.get_header_value("If-Modified-Since"));
    if (since >= 0 && st.st_mtime <= since) {
      res.status = 304;
      return ombrel::written();  // the reply is ours, not the frame's
    }
  }
  sendBytes(call.req, res, static_cast<std::uint64_t>(st.st_size), "application/octet-stream",
            [file](std::uint64_t offset, std::size_t length, httplib::DataSink& sink) {
              char buf[64 * 1024];
              while (length > 0) {
                ssize_t n = ::pread(file->get(), buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;  // shrunk or unreadable: the reply is cut off
                if (!sink.write(buf, static_cast<std::size_t>(n))) return false;
                offset += static_cast<std::size_t>(n);
                length -= static_cast<std::size_t>(n);
              }
              return true;
            },
            modified);
  return ombrel::written();  // the reply is ours, not the frame's
}

ApiResult App::apiSave(ApiCall& call) {
  std::string name = baseName(call.param("name"));
  std::string ext = extensionOf(name);
  auto description = outputKindDescription(ext);
  if (!description) return failure("type de fichier non prévu");

  std::string folder;
  {
    std::lock_guard lock(mu);
    if (auto src = files.find(call.param("src")); src != files.end()) folder = folderOf(src->second);
  }
  // A dropped document has no known folder: the last one used is the likeliest place.
  if (folder.empty()) folder = dialogStart();

  std::string chosen = platform::dialogSaveFile(folder, name, std::string(*description), ext);
  // A folder that takes no files is known before anything is written: the dialog comes back
  // in the documents folder.
  for (int err; !chosen.empty() && (err = probeWritable(folderOf(chosen))) != 0 && anotherFolderHelps(err);) {
    platform::msgBox("Ombrel", "Impossible d’enregistrer dans « " + folderOf(chosen) + " » : " + systemReason(err) +
                     ".\n\nChoisissez un autre dossier.", platform::MsgKind::Error);
    chosen = platform::dialogSaveFile(platform::documentsDir(), baseName(chosen), std::string(*description), ext);
  }
  if (chosen.empty()) return value(Json{{"cancel", true}});  // the frame reads the unused body
  if (auto wrote = writeFile(chosen, requestBody(call)); !wrote) return failure(wrote.error().message);
  rememberFolder(folderOf(chosen));
  {
    std::lock_guard lock(mu);
    written.insert(chosen);
  }
  return value(Json{{"path", chosen}});
}

ApiResult App::apiReveal(ApiCall& call) {
  std::string path = jsonText(call.jsonBody(), "path");
  {
    std::lock_guard lock(mu);
    if (path.empty() || !written.contains(path)) return failure("chemin inconnu");
  }
  struct stat st;
  bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // Without a file manager the window says where it is instead.
  if (!platform::showsFolders()) return value(Json{{"shown", false}, {"folder", folder ? path : folderOf(path)}});
  if (folder)
    platform::openFolder(path);
  else
    platform::revealFile(path);
  return ok();
}

ApiResult App::apiExternal(ApiCall& call) {
  std::string url = jsonText(call.jsonBody(), "url");
  std::string mail = "mailto:" + std::string(settings::kContactEmail);
  bool site = url.starts_with(settings::kSiteUrl);
  // Only the contact address itself, with its parameters: a bare prefix would also let
  // "contact@ombrel.fr.example.com" or further recipients through.
  bool contact = url.starts_with(mail) && (url.size() == mail.size() || url[mail.size()] == '?');
  if (!site && !contact) return failure("adresse refusée");
  platform::openURL(url);
  return ok();
}

}  // namespace ombrel
