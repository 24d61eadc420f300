#include "conversion_job.h"

#include "platform.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include "headless_browser.h"

namespace ombrel {

namespace {

constexpr const char* BROWSER_ENDED = "Chromium s’est arrêté avant la fin de la conversion.";
constexpr const char* PAGE_NEVER_STARTED = "La page de conversion ne s’est pas ouverte dans Chromium.";
constexpr const char* BROWSER_SILENT = "Chromium ne répond plus depuis 10 minutes.";
constexpr const char* PAGE_ENDED_EARLY = "La conversion s’est interrompue avant ce fichier.";
constexpr const char* PAGE_CRASHED =
    "La page qui convertissait ce fichier s’est arrêtée (fichier trop lourd pour la mémoire, ou Chromium arrêté).";
constexpr const char* NOT_REACHED = "pas encore converti";

// Beyond this, a run whose browser keeps dying is not restarted again.
constexpr int kMostRestarts = 3;
constexpr auto kReportPeriod = std::chrono::seconds(2);

constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kSilenceLimit = std::chrono::minutes(10);
constexpr auto kCheckPeriod = std::chrono::milliseconds(500);

// " · 3 min restantes": what is left at the pace of the files converted so far.
std::string remainingText(Clock::duration elapsed, std::size_t done, std::size_t left) {
  if (done == 0 || left == 0) return {};
  double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(done) * static_cast<double>(left);
  if (seconds < 60) return " · moins d’une minute restante";
  auto minutes = static_cast<long long>(seconds / 60 + 0.5);
  return " · " + std::to_string(minutes) + (minutes > 1 ? " min restantes" : " min restante");
}

}  // namespace

std::size_t availableCores() { return platform::availableCores(); }

std::uint64_t availableMemory() { return platform::availableMemory(); }

// How one browser's share of the run ended.
struct ConversionJob::Session {
  bool cannotStart = false;  // the browser itself could not be started
  std::string startError;
  bool pageStarted = false;
  bool browserDied = false;
  std::size_t reported = 0;
  std::string unfinished;               // why the items not reported failed
  std::vector<std::size_t> inFlight;    // handed out, not reported (job indices)
  std::vector<std::size_t> untouched;   // never handed out (job indices)
};

ConversionJob::ConversionJob(App& app, std::string kind, Events& events)
    : app_(app), kind_(std::move(kind)), events_(events), start_(Clock::now()) {}

void ConversionJob::add(ConvertItem item, std::string source, std::string out, const std::string& reportFolder) {
  std::size_t report = npos;
  if (!reportFolder.empty()) {
    auto found = std::ranges::find(reportDirs_, reportFolder);
    report = static_cast<std::size_t>(found - reportDirs_.begin());
    if (found == reportDirs_.end()) reportDirs_.push_back(reportFolder);
  }
  rows_.push_back({source, std::string(kStatusNotDone), 0, {}, NOT_REACHED, -1});
  systemErrors_.push_back(0);
  entries_.push_back({std::move(source), std::move(out), report});
  items_.push_back(std::move(item));
}

std::string ConversionJob::nameOf(std::size_t i) const {
  const auto& file = items_[i].file;
  return file.rel.empty() ? file.name : file.rel;
}

void ConversionJob::kept(std::size_t i, const std::vector<std::string>& outputs) {
  ++tally.skipped;
  ++done_;
  setRow(i, kStatusSkipped, 0, outputs, "", -1);
}

void ConversionJob::converted(std::size_t i, const ConvertReport& r) {
  ++tally.ok;
  events_.converted(i, r);
  setRow(i, kStatusConverted, r.pages, r.outputs, r.note, r.seconds);
}

void ConversionJob::failed(std::size_t i, const std::string& message, double seconds, bool rescuable,
                           int systemError) {
  ++tally.failed;
  systemErrors_[i] = systemError;
  events_.failed(i, message, rescuable);
  setRow(i, kStatusFailed, 0, {}, message, seconds);
}

// Files never reached keep their row, with the reason the run ended.
void ConversionJob::notReached(std::size_t i, const std::string& message) { setRow(i, kStatusNotDone, 0, {}, message, -1); }

void ConversionJob::setRow(std::size_t i, std::string_view status, int pages, const std::vector<std::string>& outputs,
                           const std::string& message, double seconds) {
  auto& row = rows_[i];
  row.status = status;
  row.pages = pages;
  row.outputs.clear();
  std::string dir = entries_[i].report == npos ? std::string() : reportDirs_[entries_[i].report];
  for (const auto& o : outputs) row.outputs.push_back(dir.empty() ? o : pathInReport(dir, o));
  row.message = message;
  row.seconds = seconds;
  dirty_ = true;
}

void ConversionJob::saveReports(bool now) {
  if (!dirty_ || (!now && Clock::now() - savedAt_ < kReportPeriod)) return;
  dirty_ = false;
  savedAt_ = Clock::now();
  for (std::size_t d = 0; d < reportDirs_.size(); ++d) {
    std::vector<ReportRow> rows;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (entries_[i].report == d) rows.push_back(rows_[i]);
    if (auto saved = saveReport(reportDirs_[d], rows, reportName_); !saved && !reportFailed_) {
      reportFailed_ = true;  // said once, not after every file
      events_.reportNotSaved(saved.error());
    }
  }
}

void ConversionJob::showProgress() {
  if (done_ >= items_.size()) return;
  events_.progress(done_ + 1, items_.size(), remainingText(Clock::now() - start_, convertedNow_, items_.size() - done_));
}

void ConversionJob::stop() {
  std::lock_guard lock(runMu_);
  stopped_ = true;
  if (current_) current_->closeQueue();
}

void ConversionJob::interrupt() {
  std::lock_guard lock(runMu_);
  interrupted_ = true;
  if (current_) current_->nudge();
}

namespace {

// The session's queue, served by the app and within reach of stop() and interrupt(), for as
// long as the session lasts.
class AttachedRun {
public:
  AttachedRun(App& app, std::mutex& mu, std::shared_ptr<ConvertRun>& current, const std::shared_ptr<ConvertRun>& run,
              bool closed)
      : app_(app), mu_(mu), current_(current) {
    {
      std::lock_guard lock(mu_);
      current_ = run;
      if (closed) run->closeQueue();
    }
    std::lock_guard lock(app_.mu);
    app_.convertRun = run;
  }
  ~AttachedRun() {
    {
      std::lock_guard lock(app_.mu);
      app_.convertRun.reset();
    }
    std::lock_guard lock(mu_);
    current_.reset();
  }
  AttachedRun(const AttachedRun&) = delete;
  AttachedRun& operator=(const AttachedRun&) = delete;

private:
  App& app_;
  std::mutex& mu_;
  std::shared_ptr<ConvertRun>& current_;
};

// Tells the owner the browser is gone, just before it is stopped.
class BrowserShown {
public:
  BrowserShown(ConversionJob::Events& events, const HeadlessBrowser& browser) : events_(events) {
    events_.browserStarted(browser);
  }
  ~BrowserShown() { events_.browserStopped(); }
  BrowserShown(const BrowserShown&) = delete;
  BrowserShown& operator=(const BrowserShown&) = delete;

private:
  ConversionJob::Events& events_;
};

}  // namespace

// Serves the pages and takes their reports until every item is reported or every page has
// ended, the browser is gone, it falls silent or the run is interrupted.
ConversionJob::Session ConversionJob::convertInBrowser(const std::string& browser, std::size_t jobs,
                                                       const std::vector<std::size_t>& todo) {
  Session session;
  std::vector<ConvertItem> items;
  for (auto i : todo) items.push_back(items_[i]);
  const std::size_t pages = std::max<std::size_t>(1, std::min(jobs, items.size()));
  auto run = std::make_shared<ConvertRun>(kind_, items, pages);
  run->archivePdf(pdfa_);
  AttachedRun attached(app_, runMu_, current_, run, stopped_);

  std::vector<bool> reported(items.size(), false);
  std::size_t handedOut = 0;
  std::size_t announced = 0;
  {
    // One launch key each: a key opens one page only.
    std::vector<std::string> urls;
    for (std::size_t p = 0; p < pages; ++p) urls.push_back(app_.windowUrl({}) + "&convert=1&page=" + std::to_string(p));
    auto started = HeadlessBrowser::start(browser, urls);
    if (!started) {
      session.cannotStart = true;
      session.startError = started.error();
      return session;
    }
    auto& chromium = *started;
    BrowserShown shown(events_, *chromium);
    showProgress();
    bool pageStarted = false;
    auto lastNews = Clock::now();
    for (;;) {
      // Sampled before the wait, so that whatever the pages sent before the end is taken in.
      bool alive = chromium->running();
      for (auto page : chromium->takeCrashedPages()) run->pageCrashed(page, PAGE_CRASHED);
      auto news = run->wait(alive ? Clock::now() + kCheckPeriod : Clock::now());
      handedOut = news.handedOut;
      for (; announced < handedOut; ++announced) events_.handedOut(todo[announced]);
      if (news.started && !pageStarted) {
        pageStarted = true;
        lastNews = Clock::now();
        if (convertedNow_ == 0) start_ = lastNews;  // the pace leaves the browser's start out
      }
      for (auto& r : news.reports) {
        lastNews = Clock::now();
        reported[r.index] = true;
        ++session.reported;
        std::size_t i = todo[r.index];
        if (r.error.empty()) converted(i, r);
        else failed(i, r.error, r.seconds, r.rescuable, r.systemError);
        ++done_;
        ++convertedNow_;
      }
      if (!news.reports.empty()) showProgress();
      saveReports(false);
      if (news.done) {
        session.unfinished = PAGE_ENDED_EARLY;  // for any file the pages did not get to
        break;
      }
      if (interrupted_) {
        session.unfinished = kRunStopped;
        break;
      }
      if (!alive) {
        session.browserDied = pageStarted;
        session.unfinished = pageStarted ? BROWSER_ENDED : PAGE_NEVER_STARTED;
        break;
      }
      // A page cannot be heard while the server turns connections away for want of room: the
      // silence counts from the last of those too.
      auto silent = Clock::now() - std::max(lastNews, app_.turnedAwayAt());
      if (!pageStarted && silent > kStartLimit) {
        session.unfinished = PAGE_NEVER_STARTED;
        break;
      }
      if (pageStarted && silent > kSilenceLimit) {
        session.unfinished = BROWSER_SILENT;
        break;
      }
    }
    session.pageStarted = pageStarted;
  }  // the browser is stopped and its profile removed here

  for (std::size_t k = 0; k < items.size(); ++k) {
    if (reported[k]) continue;
    (k < handedOut ? session.inFlight : session.untouched).push_back(todo[k]);
  }
  return session;
}

ConversionJob::Result ConversionJob::run(const std::string& browser, std::size_t jobs, std::vector<std::size_t> todo,
                                         bool fallBack) {
  Result result;
  for (int restarts = 0; !todo.empty();) {
    if (stopping()) {
      for (auto i : todo) notReached(i, kRunStopped);
      result.ending = Ending::Stopped;
      break;
    }
    auto session = convertInBrowser(browser, jobs, todo);
    bool noPage = fallBack && !session.pageStarted && !stopping();
    if (restarts == 0 && (session.cannotStart || noPage)) return {Ending::NoBrowser, session.startError};
    if (session.cannotStart) {
      for (auto i : todo) failed(i, BROWSER_ENDED);  // a browser that cannot be started again
      break;
    }
    if (stopping()) {
      for (auto i : session.inFlight) notReached(i, kRunStopped);
      for (auto i : session.untouched) notReached(i, kRunStopped);
      result.ending = Ending::Stopped;
      break;
    }
    // A browser that died after converting files is started again for the rest; the files it
    // was working on are not tried again (one of them may be what brought it down).
    bool again = session.browserDied && session.reported > 0 && !session.untouched.empty() && restarts < kMostRestarts;
    for (auto i : session.inFlight) failed(i, session.unfinished);
    done_ += session.inFlight.size();
    if (again) {
      ++restarts;
      events_.restarting(session.untouched.size());
      todo = std::move(session.untouched);
      continue;
    }
    for (auto i : session.untouched) failed(i, session.unfinished);
    todo.clear();
  }
  saveReports(true);
  return result;
}

}  // namespace ombrel
