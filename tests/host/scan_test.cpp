// Finding the documents of a chosen folder, and the names of paths and output folders.
#include "folder_scan.h"
#include "lower_case.h"
#include "natural_order.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <unistd.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// Keeps the scan's own order, so one comparison of vectors checks both which files were taken and
// how they were sorted.
std::vector<std::string> rels(const std::vector<ScannedFile>& files) {
  std::vector<std::string> r;
  for (const auto& f : files) r.push_back(f.rel);
  return r;
}

}  // namespace

TEST(PathNames, CleanPathTable) {
  struct Case { const char* path; const char* cleaned; };
  // A surplus ".." is dropped at the root but kept in a relative path: "/a/b/../../.." gives "/",
  // while "a/../.." gives "..". A name that merely begins with two dots, like "..a", is an
  // ordinary name.
  const Case cases[] = {
      {"/a//b/./c/", "/a/b/c"}, {"/a/b/../../..", "/"}, {"/", "/"},     {"", "."},
      {"a/../..", ".."},        {"./a/", "a"},          {"/..a/b", "/..a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.path), c.cleaned) << c.path;
  // Differences of case and a trailing slash still leave one and the same folder.
  EXPECT_TRUE(sameDir("/home/Léa/Journaux - PDF/", "/home/léa/journaux - pdf"));
  EXPECT_FALSE(sameDir("/home/a", "/home/b"));
}

TEST(PathNames, OutputFolderBesideTheChosenOne) {
  EXPECT_EQ(outputFolderFor("/home/léa/Journaux", "PDF", "/home/léa/Documents"), "/home/léa/Journaux - PDF");
  EXPECT_EQ(outputFolderFor("/home/léa/Journaux/", "PNG", "/home/léa/Documents"), "/home/léa/Journaux - PNG");
  // The root has no name to build on, so the output goes into the third argument's folder, under
  // the name "Ombrel".
  EXPECT_EQ(outputFolderFor("/", "PDF", "/home/léa/Documents/"), "/home/léa/Documents/Ombrel - PDF");
  // The path is cleaned before the root is recognised: "/x/.." becomes "/".
  EXPECT_EQ(outputFolderFor("/x/..", "PDF", "/d"), "/d/Ombrel - PDF");
}

TEST(PathNames, LowerCaseCoversFrenchLetters) {
  // × lies among the capitals, 0x20 below ÷ just as À lies below à, so a plain shift of the whole
  // range would turn it into ÷.
  EXPECT_EQ(lowerText("ÉCOLE Œuvre ÀÇÏ ŸÿÆ ÷×"), "école œuvre àçï ÿÿæ ÷×");
  EXPECT_EQ(lowerText("ABC/xyz-09"), "abc/xyz-09");
  EXPECT_EQ(lowerText("\xC3"), "\xC3");  // a cut sequence passes as it is
}

TEST(FolderScan, TakesPublisherFilesAndSkipsTheRest) {
  TempDir d;
  // A leading dot keeps out a folder but not a file: ".cache.pub" is expected below,
  // ".cachés/x.pub" is not.
  for (const char* rel : {"c.pub", "B.pub", "a/z.pub", "a/deep/er/y.PUB", ".cache.pub", "~verrou.pub",
                          "vieux.pub.bak", "notes.txt", ".cachés/x.pub", "Doc - PDF/déjà.pub", "pub"})
    d.file(rel);
  // If links to folders were followed, the files of "a" would be listed a second time under
  // "lien-dossier".
  fs::create_directory_symlink(d.path() + "/a", d.path() + "/lien-dossier");
  fs::create_symlink(d.path() + "/c.pub", d.path() + "/lien.pub");
  // Opening a pipe waits for a writer: never taken, directly or through a link.
  ASSERT_EQ(::mkfifo((d.path() + "/tube.pub").c_str(), 0600), 0);
  fs::create_symlink(d.path() + "/tube.pub", d.path() + "/lien-tube.pub");

  // The output folder is passed in lower case while the disk has "Doc - PDF"; its "déjà.pub" must
  // be left out all the same.
  auto files = scanFolder(d.path(), d.path() + "/doc - pdf", 20000);
  // The sort ignores case: in byte order "B.pub" would come before "a/z.pub".
  EXPECT_EQ(rels(files), (std::vector<std::string>{".cache.pub", "a/deep/er/y.PUB", "a/z.pub", "B.pub", "c.pub",
                                                   "lien.pub"}));
  EXPECT_EQ(files[1].path, d.path() + "/a/deep/er/y.PUB");
}

TEST(FolderScan, RecordsSizesAndIgnoresUnreadableFolders) {
  TempDir d;
  d.file("a.pub", "12345");
  d.file("ferme/b.pub", "1");
  fs::create_symlink(d.path() + "/parti", d.path() + "/casse.pub");
  fs::permissions(d.path() + "/ferme", fs::perms::none);
  auto files = scanFolder(d.path(), "/nulle-part", 20000);
  // Opened again before the first ASSERT, which leaves the test on failure: the destructor of d
  // has to enter this folder to empty it.
  fs::permissions(d.path() + "/ferme", fs::perms::owner_all);
  ASSERT_GE(files.size(), 1u);
  EXPECT_EQ(files[0].rel, "a.pub");
  EXPECT_EQ(files[0].size, 5u);
  // The broken link is no file; root reads the closed folder anyway, anyone else does not.
  using Rels = std::vector<std::string>;
  Rels expected = ::geteuid() == 0 ? Rels{"a.pub", "ferme/b.pub"} : Rels{"a.pub"};
  EXPECT_EQ(rels(files), expected);
  EXPECT_TRUE(scanFolder(d.path() + "/absent", "/nulle-part").empty());
}

TEST(FolderScan, TakesAtMostTheLimitInWalkOrderThenSorts) {
  TempDir d;
  // Walk order (byte order per folder): Z/..., then a.pub, b.pub.
  for (const char* rel : {"Z/1.pub", "Z/2.pub", "a.pub", "b.pub"}) d.file(rel);
  // The walk takes Z/1, Z/2 and a.pub, then stops at 3; the sort moves a.pub to the front. Sorting
  // before cutting would have given a, b and Z/1.
  EXPECT_EQ(rels(scanFolder(d.path(), "/x", 3)), (std::vector<std::string>{"a.pub", "Z/1.pub", "Z/2.pub"}));
}

TEST(NaturalOrder, NumbersAsNumbers) {
  // Runs of digits compare by value, so 2 comes before 10; with equal values the one without
  // leading zeros goes first, hence 10 before 010.
  const std::vector<std::string> sorted = {"salle 1.pub", "salle 2.pub", "salle 10.pub", "salle 010.pub",
                                           "salle 11.pub", "salle 100.pub", "salle b.pub", "sallea.pub",
                                           "vol2/a.pub", "vol10/a.pub"};
  // Compares each name with each, itself included: the order must hold in both directions, and no
  // name may be less than itself, as std::sort requires.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(naturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
    }
  }
}
