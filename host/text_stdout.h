// `--convert=txt --stdout` (or `-o -`): the text of each document, in reading order, on standard
// output and nothing else, for indexers; failures on standard error. The text files are made in
// a private temporary folder, removed at the end.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "run_view.h"

namespace ombrel {

class TextToStdout : public RunView {
public:
  void converted(std::size_t i, const ConvertReport& r) override;
  void failed(std::size_t i, const std::string& message, bool rescuable) override;
  void pathFailed(const std::string& given, const std::string& source, const std::string& message) override;
  void note(const std::string& given, const std::string& text) override;
  void keptFile(std::size_t, const std::vector<std::string>&) override {}
  void finished(const Tally&, bool) override {}
  void error(const std::string& text) override;
};

// A private folder (mode 0700) under TMPDIR for the texts, removed with everything in it when
// the owner goes.
class TemporaryFolder {
public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }  // empty when it could not be made

private:
  std::string path_;
};

// The document read from standard input ("-" on the command line), saved as
// <folder>/entrée standard.pub; the path, or the French error.
std::expected<std::string, std::string> saveStandardInput(const std::string& folder);

}  // namespace ombrel
