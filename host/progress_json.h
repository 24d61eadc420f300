// `--progress=json`: one JSON object a line on standard output, for programs that drive runs.
//   {"event":"start","files":N,"kind":"pdf","shard":"K/N"}
//   {"event":"file","source":PATH,"name":REL,"status":S,"pages":P,"outputs":[PATH…],
//    "message":TEXT,"seconds":T}      one per file of the run, in the order they end
//   {"event":"end","converted":C,"failed":F,"skipped":K,"total":N,"stopped":false}
// S is the report's status ("converti", "échec", "déjà à jour", "non converti"); pages is 0 and
// seconds null when not known. Messages for people still go to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run_view.h"
#include "shard.h"

namespace ombrel {

class JsonProgress : public RunView {
public:
  JsonProgress(std::string kind, const Shard& shard, std::FILE* out = stdout);

  void started(std::size_t files) override;
  void converted(std::size_t i, const ConvertReport& r) override;
  void failed(std::size_t i, const std::string& message, bool rescuable) override;
  void pathFailed(const std::string& given, const std::string& source, const std::string& message) override;
  void note(const std::string& given, const std::string& text) override { error(given + " : " + text); }
  void keptFile(std::size_t i, const std::vector<std::string>& outputs) override;
  void finished(const Tally& tally, bool stopped) override;
  void error(const std::string& text) override;
  void restarting(std::size_t left) override;
  void reportNotSaved(const std::string& message) override;

private:
  void fileLine(const std::string& source, const std::string& name, std::string_view status, int pages,
                const std::vector<std::string>& outputs, const std::string& message, double seconds);
  void mark(std::size_t i);

  std::string kind_;
  Shard shard_;
  std::FILE* out_;
  std::vector<bool> told_;  // the run's files already given a line
};

}  // namespace ombrel
