/*
 * Answers `--info` by running an ordinary conversion of kind "info" whose outputs land in a
 * temporary folder. The run reports to a view that reads each output back as JSON and stores it
 * under the file's index, while refused paths are kept in a list of their own. Once the run is
 * over, the collected facts are printed in one go on standard output; messages go to standard
 * error, so a program can parse what it receives. The exit status joins the run's own with the
 * failures the view noticed.
 */
#include "document_info.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

#include "cli_convert.h"
#include "lower_case.h"
#include "run_options.h"
#include "run_view.h"
#include "startup.h"
#include "text_stdout.h"

namespace ombrel {

namespace {

using Facts = nlohmann::ordered_json;

// The size is null when the file system gives none; the error_code overload keeps a vanished file
// from throwing.
Facts fileFacts(const std::string& path, const std::string& name) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return Facts{{"path", path}, {"name", name}, {"size", ec ? Facts(nullptr) : Facts(size)}};
}

// Collects each file's facts, or its failure, by its place in the run.
class InfoView : public RunView {
public:
  void converted(std::size_t i, const ConvertReport& r) override {
    Facts facts{{"file", fileFacts(job_->source(i), job_->nameOf(i))}};
    // Read here, during the run, because the output lives in the temporary folder. With no output
    // the stream fails to open, the text stays empty and the parse below fails, which gives the
    // error entry.
    std::ifstream in(r.outputs.empty() ? std::string() : r.outputs.front(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, bad JSON comes back as a discarded value, which is not an object, so
    // one test covers both broken text and JSON of another shape.
    auto parsed = Facts::parse(text, nullptr, false);
    if (!parsed.is_object()) {
      facts["error"] = "les informations du document n’ont pas pu être lues.";
      failures_ = true;
    } else {
      facts.update(parsed);
    }
    files_[i] = std::move(facts);
  }
  void failed(std::size_t i, const std::string& message, bool) override {
    files_[i] = Facts{{"file", fileFacts(job_->source(i), job_->nameOf(i))}, {"error", message}};
    failures_ = true;
  }
  void pathFailed(const std::string& given, const std::string& source, const std::string& message) override {
    paths_.push_back(Facts{{"file", Facts{{"path", source}, {"name", given}, {"size", nullptr}}}, {"error", message}});
    failures_ = true;
  }
  void note(const std::string& given, const std::string& text) override { error(given + " : " + text); }
  void keptFile(std::size_t, const std::vector<std::string>&) override {}
  void finished(const Tally&, bool) override {}
  void error(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }

  bool failures() const { return failures_; }
  Facts result() const {
    // Refused paths come first, then the files by index. A single entry is returned bare, so one
    // file gives an object and two give an array.
    Facts all = Facts::array();
    for (const auto& f : paths_) all.push_back(f);
    for (const auto& [i, f] : files_) all.push_back(f);
    if (all.size() == 1) return all.front();
    return all;
  }

private:
  std::vector<Facts> paths_;
  // Ordered by index, so the printed order does not depend on which page finishes first.
  std::map<std::size_t, Facts> files_;
  bool failures_ = false;
};

}  // namespace

bool isInfoCommand(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (lowerText(a) == "--info") return true;
  }
  return false;
}

int runInfo(const std::vector<std::string>& args, const WebTree& web) {
  // The kind given here only gets the paths through the convert parser; it is replaced by "info"
  // before the run.
  std::vector<std::string> rest{"--convert=pdf"};
  bool paths = false;
  for (const auto& a : args) {
    if (!paths && lowerText(a) == "--info") continue;
    // From the first "--" on, every argument is passed along as it is, the "--" included: `--info
    // a.pub -- -b.pub` leaves `a.pub -- -b.pub` for the parser.
    if (!paths && a == "--") paths = true;
    else if (!paths && a.starts_with("-")) {
      std::fprintf(stderr, "ombrel : option inconnue avec --info : « %s ».\n", a.c_str());
      return EXIT_USAGE;
    }
    rest.push_back(a);
  }
  auto command = parseConvertCommand(rest, currentDir());
  if (!command) {
    std::fprintf(stderr, "ombrel : --info attend un ou plusieurs fichiers .pub, par exemple ombrel --info affiche.pub\n");
    return EXIT_USAGE;
  }
  TemporaryFolder folder;
  if (folder.path().empty()) {
    std::fputs("Ombrel n’a pas pu créer de dossier temporaire.\n", stderr);
    return EXIT_USAGE;
  }
  command->kind = "info";
  command->outDir = folder.path();
  InfoView view;
  // Counted before the command is moved into the run.
  const std::size_t typed = command->given.size();
  int status = runConversion(std::move(*command), RunOptions{}, typed, &view, web);
  if (status == EXIT_USAGE) return status;
  // File names on Linux can hold bytes that are not UTF-8, on which a strict dump would throw;
  // they are printed as replacement characters instead.
  std::string out = view.result().dump(2, ' ', false, Facts::error_handler_t::replace);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  // A file can convert and still give unreadable facts, which the run's status does not show, so
  // the view's failures come first.
  return view.failures() ? EXIT_SOME_FAILED : status;
}

}  // namespace ombrel
