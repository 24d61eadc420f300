// What a command-line conversion tells as it goes: the French lines for people (cli_convert.cpp),
// JSON lines for programs (progress_json.h) or only the text itself (text_stdout.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conversion_job.h"

namespace ombrel {

class RunView : public ConversionJob::Events {
public:
  void bind(const ConversionJob& job) { job_ = &job; }
  // Before anything else: the files of this run (kept and failed paths included).
  virtual void started(std::size_t /*files*/) {}
  // A PATH that cannot be converted (`source`: its absolute path), counted as a failed file.
  virtual void pathFailed(const std::string& given, const std::string& source, const std::string& message) = 0;
  // A folder with nothing to convert.
  virtual void note(const std::string& given, const std::string& text) = 0;
  // A file kept by --skip-existing.
  virtual void keptFile(std::size_t file, const std::vector<std::string>& outputs) = 0;
  // The end: `stopped` when the run was interrupted.
  virtual void finished(const Tally& tally, bool stopped) = 0;
  // Whatever must still be said on standard error (browser restarts, reports not saved, usage).
  virtual void error(const std::string& text) = 0;

protected:
  const ConversionJob* job_ = nullptr;
};

}  // namespace ombrel
