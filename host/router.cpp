// The router: the guard every request passes, the security headers, the index page with its key
// exchange, the static files, the route table and the frame in which every /api/ route answers.
#include <algorithm>
#include <cctype>

#include "app.h"
#include "auth.h"
#include "byte_reply.h"
#include "form_encoding.h"
#include "json_fields.h"

namespace ombrel {

namespace {

constexpr std::string_view kIndexRefused = "Ouvrez Ombrel avec son icône.";
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' data: blob:; "
    "worker-src 'self' blob:; frame-src 'self' blob:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

void plainError(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void jsonReply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // File names are bytes on disk and need not be UTF-8: replace what cannot be written.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                  "application/json");
}

// Embedded bytes go out as they are, straight from the program image: a reply with a known
// length is neither copied nor compressed.
void sendEmbedded(const httplib::Request& req, httplib::Response& res, std::string_view data,
                  std::string_view type) {
  sendBytes(req, res, data.size(), std::string(type),
            [data](std::uint64_t offset, std::size_t length, httplib::DataSink& sink) {
              return sink.write(data.data() + offset, length);
            });
}

// The request says a body follows (of a length other than 0, or chunked).
bool hasBody(const httplib::Request& req) {
  auto length = req.get_header_value("Content-Length");
  return (!length.empty() && length != "0") || req.has_header("Transfer-Encoding");
}

// A request refused before its body was read: the body is left unread and the connection closed
// after the reply (reading it would give whoever sent it the host's time for nothing).
void refuseBody(const httplib::Request& req, httplib::Response& res) {
  if (hasBody(req)) res.set_header("Connection", "close");
}

// The methods the router answers; any other is refused before its body is read.
bool knownMethod(const std::string& method) {
  static constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  return std::ranges::find(kMethods, method) != std::end(kMethods);
}

void setSecurityHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "SAMEORIGIN");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
}

}  // namespace

std::string ApiCall::param(const std::string& name) const {
  auto it = req.params.lower_bound(name);  // the first of repeated values
  return it == req.params.end() || it->first != name ? std::string() : it->second;
}

bool ApiCall::readBody(const std::function<bool(const char*, std::size_t)>& sink) {
  if (consumed_) return true;
  consumed_ = true;
  if (!reader_) return req.body.empty() || sink(req.body.data(), req.body.size());
  bool accepted = true;
  bool complete = (*reader_)([&](const char* data, std::size_t size) {
    if (accepted) accepted = sink(data, size);
    return true;  // keep reading: the connection must be left at the next request
  });
  return complete && accepted;
}

Json ApiCall::jsonBody(std::size_t limit) {
  std::string text;
  bool tooLong = false;
  bool complete = readBody([&](const char* data, std::size_t size) {
    if (text.size() + size > limit) {
      tooLong = true;
      return false;
    }
    text.append(data, size);
    return true;
  });
  if (!complete || tooLong || !jsonDepthWithin(text)) return Json::object();
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Json::object();
  return parsed;  // moved: a copy would recurse once per level
}

void ApiCall::drain() {
  readBody([](const char*, std::size_t) { return true; });
}

const std::vector<Route>& App::routeTable() {
  // "/api/" + name     method        handler
  static const std::vector<Route> table{
      {"state",           Method::Any,  &App::apiState},
      {"ping",            Method::Any,  &App::apiPing},
      {"bye",             Method::Any,  &App::apiBye},
      {"open-dialog",     Method::Post, &App::apiOpenDialog},
      {"folder-dialog",   Method::Post, &App::apiFolderDialog},
      {"folder-format",   Method::Post, &App::apiFolderFormat},
      {"file",            Method::Any,  &App::apiFile},
      {"save",            Method::Post, &App::apiSave},
      {"write-out",       Method::Post, &App::apiWriteOut},
      {"folder-report",   Method::Post, &App::apiFolderReport},
      {"folder-job",      Method::Post, &App::apiFolderJob},
      {"folder-job-status", Method::Any, &App::apiFolderJobStatus},
      {"folder-job-stop", Method::Post, &App::apiFolderJobStop},
      {"reveal",          Method::Post, &App::apiReveal},
      {"external",        Method::Post, &App::apiExternal},
      {"open-link",       Method::Post, &App::apiOpenLink},
      {"clipboard",       Method::Post, &App::apiClipboard},
      {"window-size",     Method::Post, &App::apiWindowSize},
      {"recent",          Method::Any,  &App::apiRecent},
      {"open-recent",     Method::Post, &App::apiOpenRecent},
      {"new-window",      Method::Post, &App::apiNewWindow},
      {"new-window-file", Method::Post, &App::apiNewWindowFile},
      {"describe",        Method::Any,  &App::apiDescribe},
      {"remote",          Method::Post, &App::apiRemote},
      {"quit",            Method::Any,  &App::apiQuit},
      {"convert-next",    Method::Post, &App::apiConvertNext},
      {"convert-done",    Method::Post, &App::apiConvertDone},
  };
  return table;
}

void App::routes(httplib::Server& server) {
  // What is refused whatever the path is refused before the server reads any body.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return guard(req, res) ? httplib::Server::HandlerResponse::Unhandled
                           : httplib::Server::HandlerResponse::Handled;
  });
  // One handler for every path and method: the route table is matched exactly, and everything
  // else is the index page or a static file.
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, nullptr);
  };
  auto streamed = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) { handle(req, res, &reader); };
  const std::string any = ".*";
  server.Get(any, plain);
  server.Post(any, plain);
  server.Post(any, streamed);
  server.Put(any, plain);
  server.Put(any, streamed);
  server.Patch(any, plain);
  server.Patch(any, streamed);
  server.Delete(any, plain);
  server.Delete(any, streamed);
  server.Options(any, plain);
}

bool App::guard(const httplib::Request& req, httplib::Response& res) {
  // Only the exact address this host listens on, so that a page of another site reaching
  // 127.0.0.1 through a name it controls (DNS rebinding) is refused.
  if (req.get_header_value("Host") != host) {
    plainError(res, 403, "forbidden");
    refuseBody(req, res);
    return false;
  }
  setSecurityHeaders(res);
  if (!knownMethod(req.method)) {
    plainError(res, 405, "method not allowed");
    refuseBody(req, res);
    return false;
  }
  // Bodies are taken as sent: nothing is ever decompressed.
  auto encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    plainError(res, 415, "content encoding not accepted");
    refuseBody(req, res);
    return false;
  }
  return true;
}

void App::handle(const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader* reader) {
  const Route* route = nullptr;
  constexpr std::string_view kApi = "/api/";
  if (req.path.starts_with(kApi)) {
    std::string_view name = std::string_view(req.path).substr(kApi.size());
    for (const auto& r : routeTable()) {
      if (r.name == name) route = &r;
    }
  }
  if (!route) {
    serveIndexOrStatic(req, res);
    refuseBody(req, res);
    return;
  }
  // A page of another origin (another port of 127.0.0.1 is one) holding the cookie must not
  // drive the API, even blind.
  if (!fromOwnOrigin(req.headers, host) || !authed(req)) {
    plainError(res, 403, "forbidden");
    refuseBody(req, res);
    return;
  }

  ApiCall call(req, res, reader);
  ApiResult result = route->method == Method::Post && !call.isPost()
                         ? failure("POST attendu")
                         : (this->*(route->handler))(call);
  call.drain();
  if (!result) {
    Json reply{{"error", result.error().message}};
    if (result.error().systemError) reply["systemError"] = result.error().systemError;
    jsonReply(res, 400, reply);
  } else if (*result) {
    jsonReply(res, 200, **result);
  }
}

void App::serveIndexOrStatic(const httplib::Request& req, httplib::Response& res) {
  if (req.path != "/") {
    const WebFile* file = req.path.starts_with("/") ? web_.find(req.path.substr(1)) : nullptr;
    if (!file) {
      plainError(res, 404, "404 page not found");
      return;
    }
    sendEmbedded(req, res, file->data, contentTypeFor(file->name));
    return;
  }

  auto k = req.params.lower_bound("k");
  if (k != req.params.end() && k->first == "k" && !k->second.empty()) {
    if (!constantTimeEqual(k->second, secret) && !spendLaunchKey(k->second)) {
      plainError(res, 403, kIndexRefused);
      return;
    }
    // Trade the key for the cookie and take it out of the address bar and the history.
    res.set_header("Set-Cookie", "om=" + secret + "; Path=/; HttpOnly; SameSite=Strict");
    std::string next = "/?" + queryWithoutKey(req.params);
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
      // Sent here by a window's launch page (a file): after a redirect the browser would leave
      // the strict cookie out, so the next step starts from this origin instead.
      std::string attribute;
      for (char c : next) attribute += c == '&' ? std::string("&amp;") : std::string(1, c);
      res.set_header("Cache-Control", "no-store");
      // Titled, or the window would show the address, key and all, while it moves on.
      res.set_content("<!doctype html>\n<title>Ombrel</title>\n<meta http-equiv=\"refresh\" content=\"0;url=" + attribute + "\">\n",
                      "text/html; charset=utf-8");
      return;
    }
    res.status = 302;
    res.set_header("Location", next);
    return;
  }
  if (!authed(req)) {
    plainError(res, 403, kIndexRefused);
    return;
  }
  const WebFile* page = web_.find("ui/index.html");
  if (!page) {
    plainError(res, 404, "404 page not found");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  sendEmbedded(req, res, page->data, "text/html; charset=utf-8");
}

}  // namespace ombrel
