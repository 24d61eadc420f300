// The command line's conversion road without a browser: what it takes from the command line,
// where each PATH's outputs go, and how the page's reports are taken in.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "api_convert.h"
#include "cli_convert.h"
#include "headless_browser.h"
#include "output_names.h"

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

// A scratch folder for one test, removed with everything in it when the object leaves scope. Keep
// one object per folder: the destructor removes the tree at root, so a copy would take the folder
// away from the object it was copied from.
class TempTree {
public:
  TempTree() {
    // mkdtemp wants a name that ends in six X and writes its own letters over them, hence a
    // modifiable string passed through data() rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "ombrel-cli-test-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~TempTree() { fs::remove_all(root); }
  // Creates the missing parent folders first, because an ofstream opens no file in a folder that
  // does not exist. The content defaults to one byte; a test that looks at the size passes its
  // own.
  std::string file(const std::string& rel, const std::string& bytes = "x") {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << bytes;
    return p.string();
  }
  fs::path root;
};

}  // namespace

// Option names and the kind are read without regard to case, and the kind comes back in lower
// case. A relative --out is resolved against the folder given as second argument: ../Sortie from
// /home/u is /home/Sortie.
TEST(ConvertCommand, OptionsPathsAndRefusals) {
  auto c = parseConvertCommand({"--CONVERT=Both", "a.pub", "--out=../Sortie", "--", "--b.pub", "/x/./y/"}, "/home/u");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, "both");
  EXPECT_EQ(c->outDir, "/home/Sortie");
  // Paths come out absolute and normalised, so /x/./y/ loses its dot and its final slash, while
  // given keeps the words as typed, at the same indexes. After "--" a word that begins with dashes
  // is a path.
  EXPECT_EQ(c->paths, (std::vector<std::string>{"/home/u/a.pub", "/home/u/--b.pub", "/x/y"}));
  EXPECT_EQ(c->given, (std::vector<std::string>{"a.pub", "--b.pub", "/x/./y/"}));

  // In order: no path, an unknown kind, no --convert, --out without a value, an option that does
  // not belong to a conversion, and an empty path.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--convert=pdf"}, {"--convert=odt", "a.pub"}, {"a.pub"}, {"--convert=pdf", "--out", "a.pub"},
           {"--convert=pdf", "--uninstall", "a.pub"}, {"--convert=pdf", ""}}) {
    EXPECT_FALSE(parseConvertCommand(bad, "/").has_value()) << bad.size();
  }

  // The --convert option may stand after a path, but not after "--", where it would be a path
  // itself.
  EXPECT_TRUE(isConvertCommand({"a.pub", "--Convert=png"}));
  EXPECT_FALSE(isConvertCommand({"--", "--convert=pdf"}));
  EXPECT_FALSE(isConvertCommand({"--uninstall"}));
}

// collectSources gives one set for each PATH, in the order of the command line, including those
// that yield an error or nothing to convert.
TEST(ConvertSources, OutputFolders) {
  TempTree t;
  std::string lot = (t.root / "Lot").string();
  // The ending is matched without regard to case, so Mai.PUB is taken; Cache.pub is left out
  // because its folder's name begins with a dot.
  t.file("Lot/Affiches/Mai.PUB");
  t.file("Lot/.cache/Cache.pub");
  std::string single = t.file("Seul.pub", "abcd");
  std::string other = t.file("Notes.txt");
  fs::create_directories(t.root / "Vide");

  // The first list holds the words as typed and the second the absolute paths; the two must stay
  // in step, index by index.
  ConvertCommand c{"pdf", "", {"Lot", "Seul.pub", "Notes.txt", "Vide", "Absent.pub"},
                   {lot, single, other, (t.root / "Vide").string(), (t.root / "Absent.pub").string()}};
  auto sets = collectSources(c, "/documents");
  ASSERT_EQ(sets.size(), 5u);
  // Without an output folder, a folder's outputs go beside it in "Lot - PDF", with the subfolders
  // kept in rel, while a single file's outputs go into the folder that holds it.
  EXPECT_EQ(sets[0].out, lot + " - PDF");
  ASSERT_EQ(sets[0].files.size(), 1u);
  EXPECT_EQ(sets[0].files[0].rel, "Affiches/Mai.PUB");
  EXPECT_EQ(sets[1].out, t.root.string());
  ASSERT_EQ(sets[1].files.size(), 1u);
  EXPECT_EQ(sets[1].files[0].rel, "Seul.pub");
  EXPECT_EQ(sets[1].files[0].size, 4u);
  EXPECT_EQ(sets[2].error, "ce n’est pas un fichier .pub");
  // An existing folder without a .pub file is no error: it gets a note. A file of another type and
  // a missing path do get errors.
  EXPECT_TRUE(sets[3].error.empty());
  EXPECT_EQ(sets[3].note, "Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.");
  EXPECT_EQ(sets[4].error, "le fichier ne peut pas être lu : introuvable");

  // With an output folder, a folder source gets a subfolder of its own name there, and a single
  // file goes straight into it.
  c.outDir = "/sortie";
  sets = collectSources(c, "/documents");
  EXPECT_EQ(sets[0].out, "/sortie/Lot");
  EXPECT_EQ(sets[1].out, "/sortie");
}

// next() takes a page's report, if there is one, and answers with a pair: whether the report was
// accepted, and the reply for the page, which is either an item or done. A refused report does not
// stop the request from being served.
TEST(ConvertRun, OneQueueForAllPagesEachReportTakenOnce) {
  ConvertRun run("pdf", {{{"id1", "a.pub", "", 1, "a", false}, "f"}, {{"id2", "b.pub", "d/b.pub", 2, "d/b", false}, "f"}}, 8);
  // A page's first request has nothing to report, so it passes nullopt; that counts as accepted.
  auto first = run.next(std::nullopt);
  EXPECT_TRUE(first.first);
  EXPECT_EQ(first.second["index"], 0);
  EXPECT_EQ(first.second["kind"], "pdf");
  EXPECT_EQ(first.second["item"]["folder"], "f");
  // Only an item handed out, and not yet reported, can be reported.
  for (const Json& bad : {Json{{"index", 1}}, Json{{"index", -1}}, Json{{"index", "0"}}})
    EXPECT_FALSE(run.next(reportFromJson(bad)).first) << bad.dump();
  // The first bad report's request got item 1; the queue is empty now.
  EXPECT_TRUE(run.next(reportFromJson(Json{{"index", 1}, {"pages", 3}, {"outputs", {"/o/b.pdf"}}})).first);
  // Item 1 was reported just above, so a second report of it is refused and leaves the first one
  // standing.
  EXPECT_FALSE(run.next(reportFromJson(Json{{"index", 1}})).first);
  // The key is "Index" here: a report's fields are found without regard to case.
  auto last = run.next(reportFromJson(Json{{"Index", 0}, {"error", "cassé"}}));
  EXPECT_TRUE(last.first);
  EXPECT_EQ(last.second, (Json{{"done", true}}));

  // wait() hands over the reports gathered since the last call, in order of arrival, so item 1
  // comes before item 0. They are handed over once: the second call below finds none.
  auto news = run.wait(Clock::now());
  ASSERT_EQ(news.reports.size(), 2u);
  EXPECT_EQ(news.reports[0].index, 1u);
  EXPECT_EQ(news.reports[0].pages, 3);
  EXPECT_EQ(news.reports[0].outputs, std::vector<std::string>{"/o/b.pdf"});
  EXPECT_EQ(news.reports[1].error, "cassé");
  EXPECT_EQ(news.handedOut, 2u);
  EXPECT_TRUE(news.started && news.done);
  EXPECT_TRUE(run.wait(Clock::now()).reports.empty());

  EXPECT_EQ(pageCount(1), "1 page");
  EXPECT_EQ(pageCount(12), "12 pages");
}

// Two pages share three items. The run is done when both pages are gone, even though id3 was not
// handed out, because no page is left to ask for it.
TEST(ConvertRun, EveryPageEndedEndsTheRunWithItemsLeft) {
  ConvertRun run("txt", {{{"id1", "a.pub", "", 1, "a", false}, "f"}, {{"id2", "b.pub", "", 1, "b", false}, "f"},
                         {{"id3", "c.pub", "", 1, "c", false}, "f"}}, 2);
  run.next(std::nullopt, 0);
  run.next(std::nullopt, 1);
  // pageEnded() names no page and makes no report: item 0, which page 0 held, is counted in
  // handedOut but has no entry in reports.
  run.pageEnded();
  EXPECT_FALSE(run.wait(Clock::now()).done);
  // A crashed page's file fails with the message given; a page number of no page is ignored.
  run.pageCrashed(7, "x");
  // The run remembers which item each page holds, so crashing page 1 yields a failure for item 1.
  // It also counts as that page's end, which completes the run.
  run.pageCrashed(1, "arrêtée");
  auto news = run.wait(Clock::now());
  EXPECT_TRUE(news.done);
  EXPECT_EQ(news.handedOut, 2u);
  ASSERT_EQ(news.reports.size(), 1u);
  EXPECT_EQ(news.reports[0].index, 1u);
  EXPECT_EQ(news.reports[0].error, "arrêtée");
}

// After closeQueue() the run is done once the files already handed out are reported. Here that is
// two of three, so handedOut stays at 2.
TEST(ConvertRun, AClosedQueueLetsThePagesFinishTheirFilesAndHandsOutNoMore) {
  ConvertRun run("pdf", {{{"id1", "a.pub", "", 1, "a", false}, "f"}, {{"id2", "b.pub", "", 1, "b", false}, "f"},
                         {{"id3", "c.pub", "", 1, "c", false}, "f"}}, 2);
  run.next(std::nullopt, 0);
  run.next(std::nullopt, 1);
  run.closeQueue();
  // Each page's report is still taken; its next request ends it.
  auto reply = run.next(reportFromJson(Json{{"index", 1}, {"error", "illisible"}, {"rescue", false}}), 1);
  EXPECT_TRUE(reply.first);
  EXPECT_EQ(reply.second, (Json{{"done", true}}));
  // Page 0 still holds item 0, so the run goes on although page 1 has been told it is done.
  auto news = run.wait(Clock::now());
  EXPECT_FALSE(news.done);
  ASSERT_EQ(news.reports.size(), 1u);
  EXPECT_EQ(news.reports[0].page, 1u);
  // A failed file counts as rescuable unless its report says "rescue": false; the next line shows
  // the default when the field is absent.
  EXPECT_FALSE(news.reports[0].rescuable);
  EXPECT_TRUE(reportFromJson(Json{{"index", 1}, {"error", "illisible"}}).rescuable);
  // A converted file's note (pictures not drawn) goes to the report, a cell's worth of it.
  EXPECT_EQ(reportFromJson(Json{{"index", 0}, {"pages", 1}, {"message", "1 image illisible"}}).note, "1 image illisible");
  // The message is cut to 2000 characters, so 5000 come out as 2000.
  EXPECT_EQ(reportFromJson(Json{{"index", 0}, {"message", std::string(5000, 'x')}}).note.size(), 2000u);

  run.next(reportFromJson(Json{{"index", 0}, {"pages", 2}, {"outputs", {"/o/a.pdf"}}}), 0);
  news = run.wait(Clock::now());
  EXPECT_TRUE(news.done);
  EXPECT_EQ(news.handedOut, 2u);
  ASSERT_EQ(news.reports.size(), 1u);
  EXPECT_EQ(news.reports[0].page, 0u);
}

// The files ask for one page per 12, rounded up: 12 give 1, 13 give 2 and 34 give 3. 200 files
// would give 17 but get 8. Few cores or little memory lower the number further, and it stays at 1
// when cores, memory or files are 0.
TEST(ConvertRun, DefaultPagesFromCoresMemoryAndFiles) {
  constexpr std::uint64_t GB = 1ull << 30;
  struct Case { std::size_t cores; std::uint64_t memory; std::size_t files; std::size_t pages; };
  for (auto c : {Case{15, 32 * GB, 200, 8}, Case{15, 32 * GB, 34, 3}, Case{15, 32 * GB, 12, 1}, Case{15, 32 * GB, 13, 2},
                 Case{2, 32 * GB, 200, 2}, Case{15, 1 * GB, 200, 2}, Case{15, 0, 200, 1}, Case{0, 32 * GB, 200, 1},
                 Case{15, 32 * GB, 0, 1}}) {
    EXPECT_EQ(defaultJobs(c.cores, c.memory, c.files), c.pages) << c.cores << " cores, " << c.memory << " bytes, " << c.files << " files";
  }
}

// Names are compared without regard to case within the folder where the output lands. "doc (2)" is
// already taken by the first source, so the third becomes "doc (3)" and the fourth "Doc (4)". /o
// with sous/doc.pub and /o/sous with DOC.pub meet in the same folder, hence "DOC (2)".
TEST(OutputNames, LaterSourcesOfANameGetNumberedNames) {
  auto names = distinctOutputNames({
      {"/o", "doc (2).pub"}, {"/o", "doc.PUB"}, {"/o", "doc.pub"}, {"/o", "Doc.pub"},
      {"/o", "sous/doc.pub"}, {"/p", "doc.pub"}, {"/o/sous", "DOC.pub"},
  });
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& n : names) got.emplace_back(n.stem, n.renamed);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"doc (2)", false}, {"doc", false}, {"doc (3)", true}, {"Doc (4)", true},
                     {"sous/doc", false}, {"doc", false}, {"DOC (2)", true}}));
}

// A file name may have 255 bytes on common Linux file systems; the 9 of "-1234.png" leave 246 for
// the stem, not counting the folder part. The first two names have 251 bytes and differ in the
// last one, so they become equal once cut. Cutting alone does not count as renaming.
TEST(OutputNames, NamesTooLongForTheirEndingsAreCutAtACharacter) {
  std::string e = "\xC3\xA9";  // é
  std::string longName, cut;
  for (int i = 0; i < 125; ++i) longName += e;
  for (int i = 0; i < 123; ++i) cut += e;  // 246 bytes: room for "-1234.png"
  auto names = distinctOutputNames({
      {"/o", "sous/" + longName + "a.pub"}, {"/o", "sous/" + longName + "b.pub"}, {"/o", std::string(246, 'c') + ".pub"},
  });
  EXPECT_EQ(names[0].stem, "sous/" + cut);
  EXPECT_FALSE(names[0].renamed);
  // " (2)" takes 4 more bytes, leaving 242, which is 121 whole two-byte characters.
  EXPECT_EQ(names[1].stem, "sous/" + cut.substr(0, 242) + " (2)");  // cut again for its number
  EXPECT_TRUE(names[1].renamed);
  EXPECT_EQ(names[2].stem, std::string(246, 'c'));  // fits: left whole
}

// A missing, relative or overlong base falls back to /tmp. The last case has 45 bytes, already too
// many: a Unix socket's whole path is limited to 108 bytes on Linux, and more is added below the
// base.
TEST(HeadlessBrowser, RunFolderWhereChromiumSocketsFitAndAddressOnlyInThePipe) {
  EXPECT_EQ(runFolderBase("/tmp/court"), "/tmp/court");
  EXPECT_EQ(runFolderBase("/tmp/court//"), "/tmp/court");
  EXPECT_EQ(runFolderBase(nullptr), "/tmp");
  EXPECT_EQ(runFolderBase("relatif"), "/tmp");
  EXPECT_EQ(runFolderBase(("/tmp/" + std::string(40, 'x')).c_str()), "/tmp");

  auto args = headlessArguments("/r/profile", false);
  EXPECT_NE(std::find(args.begin(), args.end(), "--remote-debugging-pipe"), args.end());
  // The browser starts on an empty page. The real address carries a key, and a process's arguments
  // can be read by other users of the machine, so it is sent afterwards through the pipe.
  EXPECT_EQ(args.back(), "about:blank");
  std::string message = openPageMessage("http://127.0.0.1:1/?k=abc");
  // Messages on Chromium's debugging pipe end with a NUL byte. It has to be removed before
  // parsing, since it is not part of the JSON.
  ASSERT_EQ(message.back(), '\0');
  auto parsed = Json::parse(message.substr(0, message.size() - 1));
  EXPECT_EQ(parsed["method"], "Target.createTarget");
  EXPECT_EQ(parsed["params"]["url"], "http://127.0.0.1:1/?k=abc");
}
