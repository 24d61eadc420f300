// The host object: its identity, its tables, the reply frame every /api/ handler answers in, and
// one operation per endpoint. One instance lives as long as the host process.
//
// Writing a handler (see also router.cpp, which turns results into HTTP replies):
//   ApiResult App::apiThing(ApiCall& call) {
//     auto body = call.jsonBody();                  // {} when missing, cut off or malformed
//     std::string path = jsonText(body, "path");    // keys matched without regard to case
//     if (path.empty()) return failure("chemin inconnu");   // 400 {"error": ...}
//     return ok();                                  // 200 {"ok":true}
//   }
// The POST rule is applied by the route table before the handler runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "folder_scan.h"
#include "json_fields.h"
#include "path_names.h"
#include "random_hex.h"
#include "settings_store.h"
#include "web_tree.h"

namespace ombrel {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
// Clock::time_point{} is the "zero time": never, or nothing awaited.
using TimePoint = Clock::time_point;

// Byte limits through which JSON request bodies are read.
inline constexpr std::size_t kJsonBodyLimit = 64 * 1024;
inline constexpr std::size_t kRemoteBodyLimit = 1024 * 1024;

struct FolderJob {
  std::string src;  // the chosen source folder, as the dialog returned it
  std::string out;  // the output folder
};

// A registered file as the page sees it; `rel` and `out` are left out of the JSON when empty,
// `renamed` when false.
struct FileInfo {
  std::string id;
  std::string name;
  std::string rel;
  std::uintmax_t size = 0;
  std::string out;       // folder jobs: the name of its outputs under the output folder, no extension
  bool renamed = false;  // `out` is not the source's own name: another file of the job had it first
};

// A folder job to register: the source folder, the output folder and the files found.
struct FolderRequest {
  std::string src;
  std::string out;
  std::vector<ScannedFile> files;
};
struct RegisteredJob {
  std::string folder;           // folder id
  std::vector<FileInfo> files;  // in the order given
};
Json toJson(const FileInfo& info);
// {"files": [entries]} or {"files": null} when there are none.
Json filesReply(const std::vector<FileInfo>& entries);

// One-shot stop signal: the first fire() wakes every waiter, later calls do nothing.
class StopSignal {
public:
  void fire();
  void wait();
  // Waits at most `limit`; true once fired.
  bool waitFor(std::chrono::milliseconds limit);
  bool fired();

private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

// One API request as a handler sees it.
class ApiCall {
public:
  // `reader` streams the body of requests that carry one (POST, PUT...); otherwise the body, if
  // any, is already in req.body.
  ApiCall(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
      : req(req), res(res), reader_(reader) {}

  const httplib::Request& req;
  httplib::Response& res;  // only for handlers that write their own reply (written())

  bool isPost() const { return req.method == "POST"; }
  // The first value of a query parameter, "" when missing.
  std::string param(const std::string& name) const;

  // Streams the request body to `sink` piece by piece. The body is always read to its end from
  // the connection, even after `sink` returned false (then no further piece is handed to it).
  // Returns true when the whole body arrived and `sink` accepted every piece; false when the body
  // was cut off (the peer went away) or `sink` refused. Only the first call sees the body.
  bool readBody(const std::function<bool(const char* data, std::size_t size)>& sink);
  // The body decoded as JSON, read through `limit` bytes: a missing, cut-off, longer or malformed
  // body gives an empty object (the fields then read as empty), never an error.
  Json jsonBody(std::size_t limit = kJsonBodyLimit);
  // Reads and discards whatever is left of the body (the frame does this after every handler
  // of a request it let through).
  void drain();

private:
  const httplib::ContentReader* reader_;
  bool consumed_ = false;
};

// A handler's failure: its text, and the system's error number behind it when there is one, so
// that the page (and the run it reports to) can act on the cause without reading the words.
struct ApiError {
  ApiError(std::string text, int code = 0) : message(std::move(text)), systemError(code) {}
  std::string message;
  int systemError;
};

// What a handler returns: a value (200 JSON), an error (400 {"error": text, "systemError": n
// when known}), or nothing (std::nullopt: the handler wrote the reply itself through call.res).
using ApiResult = std::expected<std::optional<Json>, ApiError>;
inline ApiResult value(Json v) { return std::optional<Json>(std::move(v)); }
inline ApiResult ok() { return value(Json{{"ok", true}}); }
inline ApiResult failure(std::string message, int systemError = 0) {
  return std::unexpected(ApiError(std::move(message), systemError));
}
inline ApiResult written() { return std::optional<Json>(); }

// The Chromium-family browser to start: OMBREL_BROWSER when it names a program, else the
// platform's list; "" when none is installed.
std::string findBrowser();

// The title of a window whose folder conversion panel is on `folder` (the page sets it as the
// host says): « Affiches — Convertir un dossier — Ombrel ».
std::string folderPanelTitle(const std::string& folder);
// Removes the launch pages that hosts which ended without cleaning up left in the data folder.
void removeStaleLaunchPages();

class App;
class ConvertRun;
class WindowJob;
using ApiHandler = ApiResult (App::*)(ApiCall&);
enum class Method { Any, Post };
struct Route {
  std::string_view name;  // the path is "/api/" + name
  Method method;
  ApiHandler handler;
};

class App {
public:
  // A fresh access key, empty tables; `web` is the embedded tree served as static files.
  explicit App(WebTree web = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Identity (fixed once the server listens).
  const std::string secret;  // access key: 48 lowercase hexadecimal digits
  int port = 0;
  std::string host;  // "127.0.0.1:" + port
  StopSignal quit;

  // `mu` guards every field below. Never hold it while a dialog is open or a file is looked at,
  // read or written.
  std::mutex mu;
  std::map<std::string, std::string> files;    // file id -> absolute path
  std::map<std::string, FolderJob> folders;    // folder id -> job
  // Folders named at launch, by the id their window's address carries: the page names only the
  // id, so the folder dialog's answer is the one path it can stand for.
  std::map<std::string, std::string> offeredFolders;
  std::map<std::string, std::vector<FileInfo>> scans;  // folder id -> the files its dialog found
  // The window's own folder conversion: what it wrote for each file (folder id -> file id ->
  // outputs), and the runs whose window went away (their last report came: nothing more is written).
  std::map<std::string, std::map<std::string, std::vector<std::string>>> runOutputs;
  std::set<std::string> endedRuns;
  std::set<std::string> written;               // paths the host wrote; the only ones reveal accepts
  std::map<std::string, TimePoint> windows;    // window id -> last heartbeat
  std::map<std::string, std::string> showing;  // window id -> the path of the document it shows
  std::map<std::string, std::string> showingFolders;  // window id -> the folder its conversion panel is on
  bool seen = false;                           // some heartbeat arrived since start
  TimePoint lastBye{};                         // last goodbye; zero time: never
  TimePoint pending{};                         // a window launch is awaited until then
  TimePoint lastTurnedAway{};                  // last connection the server had no room for
  std::shared_ptr<ConvertRun> convertRun;      // the run whose pages are served, if any
  std::shared_ptr<WindowJob> windowJob;        // the window's folder conversion, the last one started
  std::string lastFolder;                      // where the user last opened, saved or chose in a dialog

  SettingsStore settings;  // window size and recent documents; guarded by its own lock

  // Runs the host until it stops: listen, instance record, serve, first window, watchdog.
  // `folders` each open a window on the folder conversion panel ("" for the panel alone).
  void serveAndWait(const std::vector<std::string>& paths, const std::vector<std::string>& folders);

  // Opens the documents in a window, except those a window already shows: that window is
  // brought to the front instead. No paths: one window without a document.
  void openDocuments(const std::vector<std::string>& paths);
  // A window on the folder conversion panel, on `folder` (absolute) or, for "", on the choice of
  // one; a folder a window's panel is already on (or that a window is being opened for) brings
  // that window forward instead.
  void openFolderPanel(const std::string& folder);
  // Registers each path under a new file id, in order; returns the ids. Takes `mu`. The paths
  // of existing files go to the front of the recent documents.
  std::vector<std::string> registerFiles(const std::vector<std::string>& paths);
  // The same for one path, for callers that already hold `mu`.
  std::string registerFileLocked(const std::string& path);
  // Registers each job and its files (one file id each), in order. Every file gets an output
  // name that no other file of these jobs writing to the same output folder has. Takes `mu`.
  std::vector<RegisteredJob> registerFolderJobs(const std::vector<FolderRequest>& jobs);
  // The entries of the ids whose paths exist, in order. Takes `mu`.
  std::vector<FileInfo> describe(const std::vector<std::string>& ids);
  // The folder a dialog starts in: the last one used while it still exists, else the documents
  // folder. Takes `mu`.
  std::string dialogStart();
  void rememberFolder(const std::string& folder);
  // The output folder of a folder job, `out` when files can be written there, else one the user
  // chooses instead (asked at once); nothing when the user gives up.
  std::optional<std::string> writableOutput(const std::string& chosen, std::string out, const std::string& suffix);
  // Opens one browser window on the index page, showing the given files. The browser is
  // started on a launch page in the data folder that sends it on to windowUrl's address, so no
  // key is ever on a command line.
  void openWindow(const std::vector<std::string>& ids, const std::string& extra = "");
  // The address of the index page: "http://<host>/?k=<key>" and "&open=<ids>" when there are
  // ids. The key in it is a fresh launch key (same form as the access key) that the index page
  // accepts once.
  std::string windowUrl(const std::vector<std::string>& ids);
  // True (once) for an unexpired launch key made by windowUrl; its launch page is removed.
  // Takes `mu`.
  bool spendLaunchKey(std::string_view key);
  // Removes the launch pages not used yet (the host is stopping).
  void removeLaunchPages();
  // The run attached, read under `mu`: a handler keeps it for as long as it needs it.
  std::shared_ptr<ConvertRun> currentConvertRun();
  // Ends the window's folder conversion at once, if one runs, and waits until its browser is
  // stopped (the host is stopping). Takes `mu`.
  void endWindowJob();
  // Ends it, under `mu`, when the window it belongs to is gone.
  void endOrphanWindowJobLocked();

  // True when the request carries the access key (cookie "om" or header X-Ombrel-Secret).
  bool authed(const httplib::Request& req) const;
  // The complete request handler: guard, index page, static files, API routes in their frame.
  void routes(httplib::Server& server);
  static const std::vector<Route>& routeTable();

  // Fires the stop signal once; safe from any thread, any number of times.
  void stop();
  // Body of the watchdog thread (one check per second until the stop is due).
  void watchdog();
  // One check: drops windows silent for more than 180 s (unless the server turned a connection
  // away in that time); true when the stop is due (no window, no launch awaited, and no
  // heartbeat ever or the last goodbye more than 5 s old).
  bool watchdogCheck(TimePoint now);
  // A window's heartbeat and goodbye (`w` its id; a heartbeat without id changes nothing), and a
  // connection refused for want of room, at `now`. Take `mu`.
  void heartbeat(const std::string& w, TimePoint now);
  void goodbye(const std::string& w, TimePoint now);
  void connectionTurnedAway(TimePoint now);
  TimePoint turnedAwayAt();

  // Endpoint handlers. Windows and hand-off:
  ApiResult apiState(ApiCall& call);
  ApiResult apiNewWindow(ApiCall& call);
  ApiResult apiNewWindowFile(ApiCall& call);
  ApiResult apiDescribe(ApiCall& call);
  ApiResult apiRemote(ApiCall& call);
  // Heartbeat and stop:
  ApiResult apiPing(ApiCall& call);
  ApiResult apiBye(ApiCall& call);
  ApiResult apiQuit(ApiCall& call);
  // Document files (api_files.cpp):
  ApiResult apiOpenDialog(ApiCall& call);
  ApiResult apiFile(ApiCall& call);
  ApiResult apiSave(ApiCall& call);
  ApiResult apiReveal(ApiCall& call);
  ApiResult apiExternal(ApiCall& call);
  ApiResult apiOpenLink(ApiCall& call);  // api_links.cpp
  ApiResult apiClipboard(ApiCall& call);  // api_clipboard.cpp
  // Settings kept between runs (api_settings.cpp):
  ApiResult apiWindowSize(ApiCall& call);
  ApiResult apiRecent(ApiCall& call);
  ApiResult apiOpenRecent(ApiCall& call);
  // Folder conversion (api_folders.cpp):
  ApiResult apiFolderDialog(ApiCall& call);
  ApiResult apiFolderFormat(ApiCall& call);
  ApiResult apiWriteOut(ApiCall& call);
  ApiResult apiFolderReport(ApiCall& call);  // api_folder_report.cpp
  // The window's folder conversion in a headless browser (api_folder_job.cpp):
  ApiResult apiFolderJob(ApiCall& call);
  ApiResult apiFolderJobStatus(ApiCall& call);
  ApiResult apiFolderJobStop(ApiCall& call);
  // Command-line conversion (api_convert.cpp):
  ApiResult apiConvertNext(ApiCall& call);
  ApiResult apiConvertDone(ApiCall& call);

private:
  // Before any body is read: the Host guard, known methods, no content encoding. False when the
  // reply (a refusal) is written.
  bool guard(const httplib::Request& req, httplib::Response& res);
  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader);
  void serveIndexOrStatic(const httplib::Request& req, httplib::Response& res);

  WebTree web_;
  struct LaunchKey {
    std::string key;
    TimePoint until;   // valid until then
    std::string page;  // the launch page that holds it; "" when none
  };
  std::string newLaunchKey(const std::string& page);
  std::string launchUrl(const std::string& key, const std::vector<std::string>& ids,
                        const std::string& extra = "") const;
  std::vector<LaunchKey> launchKeys_;  // under `mu`
};

}  // namespace ombrel
