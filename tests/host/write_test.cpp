// The safe write and the way outputs of a folder job reach their place.
#include "out_path.h"
#include "safe_write.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a check against "" would not prove
// that it exists.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Prepares files without going through the code under test. The stream is a temporary, so the
// bytes are flushed and the file closed by the end of the statement.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sorted because directory_iterator gives no fixed order. Comparing the whole list also shows a
// temporary file left behind.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

// Hands over some bytes, then fails like a request body whose connection went away.
ByteSource cutOff(std::string firstBytes) {
  // Captures the bytes by copy, since the parameter is gone by the time the source is called.
  return [firstBytes](const ByteSink& sink) -> std::expected<void, std::string> {
    sink(firstBytes.data(), firstBytes.size());
    return std::unexpected("connexion coupée");
  };
}

}  // namespace

TEST(SafeWrite, WritesAndReplacesWholeFiles) {
  TempDir d;
  ASSERT_TRUE(writeFile(d / "a.pdf", bytesSource("premier")));
  EXPECT_EQ(readAll(d / "a.pdf"), "premier");
  ASSERT_TRUE(writeFile(d / "a.pdf", bytesSource("second, plus long")));
  EXPECT_EQ(readAll(d / "a.pdf"), "second, plus long");
  // A source without bytes still has to produce a file.
  ASSERT_TRUE(writeFile(d / "vide.txt", bytesSource("")));
  EXPECT_EQ(fs::file_size(d / "vide.txt"), 0u);
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"a.pdf", "vide.txt"}));
}

TEST(SafeWrite, CreatesFilesReadableAndWritableAsTheMaskAllows) {
  TempDir d;
  // The mask belongs to the whole process: it is set to a known value, then restored before the
  // ASSERT, which could leave the test early.
  mode_t old = ::umask(022);
  auto r = writeFile(d / "m.png", bytesSource("x"));
  ::umask(old);
  ASSERT_TRUE(r);
  // 0666 without the bits of 022 gives 0644. A temporary file created for its owner alone and
  // renamed as it is would fail here.
  EXPECT_EQ(fs::status(d / "m.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(SafeWrite, CutOffBodyLeavesTheOldFileAndNoTemporary) {
  TempDir d;
  put(d / "a.pdf", "ancien");
  // Some bytes arrive before the failure, so the write has begun when it is abandoned.
  auto r = writeFile(d / "a.pdf", cutOff("début du nouveau"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "écriture interrompue : connexion coupée");
  // The source failed, not a system call, so its text is passed on in the message and no errno is
  // reported.
  EXPECT_EQ(r.error().systemError, 0);
  EXPECT_EQ(readAll(d / "a.pdf"), "ancien");
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"a.pdf"}));
}

TEST(SafeWrite, NamesThePathWhenItCannotWrite) {
  TempDir d;
  // writeFile does not create missing folders; writeInOutputFolder does that.
  auto r = writeFile(d / "absent/a.pdf", bytesSource("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "impossible d’écrire " + (d / "absent/a.pdf") + " : introuvable ; le dossier a peut-être été déplacé ou supprimé");
  EXPECT_EQ(r.error().systemError, ENOENT);
  // A folder that is not empty stands where the file should go, and a file cannot be renamed over
  // it. Only a nonzero code is required, not a particular one.
  fs::create_directory(d / "dossier.pdf");
  put(d / "dossier.pdf/garde", "");
  r = writeFile(d / "dossier.pdf", bytesSource("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("impossible d’écrire " + (d / "dossier.pdf") + " : ")) << r.error().message;
  EXPECT_NE(r.error().systemError, 0);
  // Neither failed attempt may leave a temporary file.
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"dossier.pdf"}));
}

TEST(SafeWrite, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir d;
  put(d / "ailleurs", "intact");
  fs::create_symlink(d / "ailleurs", d / "lien.pdf");
  // The new file takes the place of the link itself, so the file it pointed to keeps its bytes.
  ASSERT_TRUE(writeFile(d / "lien.pdf", bytesSource("neuf")));
  EXPECT_EQ(readAll(d / "ailleurs"), "intact");
  EXPECT_FALSE(fs::is_symlink(d / "lien.pdf"));
  EXPECT_EQ(readAll(d / "lien.pdf"), "neuf");
}

TEST(SafeWrite, TwoWritersOfOnePathNeverMixTheirBytes) {
  TempDir d;
  // Each text is one letter repeated, so a single foreign byte makes the result differ from both.
  std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  // Each writer hands its bytes in small pieces, so both temporary files are open at once.
  auto slow = [](const std::string& bytes) -> ByteSource {
    // Holds a reference, not a copy: a and b must outlive the threads, which the joins below
    // ensure.
    return [&bytes](const ByteSink& sink) -> std::expected<void, std::string> {
      for (size_t i = 0; i < bytes.size(); i += 4096) {
        // The fixed length never reads past the end, because 1 << 20 is exactly 256 pieces of
        // 4096. A sink that returns false wants no more bytes, so the source stops.
        if (!sink(bytes.data() + i, 4096)) return std::unexpected("");
        if (i % (64 * 4096) == 0) std::this_thread::yield();
      }
      return {};
    };
  };
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed.
  std::expected<void, WriteError> ra, rb;
  std::thread ta([&] { ra = writeFile(d / "x.zip", slow(a)); });
  std::thread tb([&] { rb = writeFile(d / "x.zip", slow(b)); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra);
  ASSERT_TRUE(rb);
  auto got = readAll(d / "x.zip");
  // Either writer may come last; what counts is that the file is wholly one text or the other.
  EXPECT_TRUE(got == a || got == b);
  EXPECT_EQ(names(d.path()), (std::vector<std::string>{"x.zip"}));
}

TEST(OutPath, CleansTheRelativePathLikeAUrl) {
  struct Case { const char* rel; const char* cleaned; };
  // Backslashes separate like slashes, and a ".." with nothing left to remove is dropped instead
  // of climbing: "../../x/y.txt" gives "/x/y.txt".
  const Case cases[] = {
      {"a\\b\\c.pdf", "/a/b/c.pdf"},
      {"a//./b/../c.png", "/a/c.png"},
      {"../../x/y.txt", "/x/y.txt"},
      {"/../..\\..\\z.zip", "/z.zip"},
      {"dossier/", "/dossier"},
      {"", "/"},
      {"..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanRelativePath(c.rel), c.cleaned) << c.rel;
}

TEST(OutPath, TargetsStayInsideTheOutputFolder) {
  struct Case { const char* rel; const char* result; };
  // The second column is the full path on success and the error text on refusal. An empty path and
  // "./.." both clean to "/", which names no file. Extensions are accepted in either case and kept
  // as written.
  const Case cases[] = {
      {"sous\\dossier\\a.pdf", "/o/J - PDF/sous/dossier/a.pdf"},
      {"../../a.PDF", "/o/J - PDF/a.PDF"},
      {"", "chemin refusé"},
      {"./..", "chemin refusé"},
      {"a.pub", "type de fichier non prévu"},
      {"a", "type de fichier non prévu"},
      {"a.pdf/", "/o/J - PDF/a.pdf"},
      {"x.pptx", "/o/J - PDF/x.pptx"},
      {"Lettre.DOCX", "/o/J - PDF/Lettre.DOCX"},
  };
  for (const auto& c : cases) {
    auto t = outputTarget("/o/J - PDF", c.rel);
    EXPECT_EQ(t ? *t : t.error(), c.result) << c.rel;
  }
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // Cleaning alone would drop the "a\0" part and leave an acceptable "/b.pdf", so the zero byte
  // has to be refused in its own right.
  EXPECT_EQ(outputTarget("/o/J - PDF", std::string("a\0/../../b.pdf", 14)).error(), "chemin refusé");
}

TEST(OutPath, CreatesMissingFoldersWithTheOutput) {
  TempDir d;
  std::string out = d / "J - PDF";
  mode_t old = ::umask(022);
  // Not even the output folder exists yet: it is created along with a and b.
  auto r = writeInOutputFolder(out, out + "/a/b/c.pdf", bytesSource("pdf"));
  ::umask(old);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(readAll(out + "/a/b/c.pdf"), "pdf");
  // 0777 without the bits of 022 gives 0755; folders need the execute bits to be entered.
  EXPECT_EQ(fs::status(out + "/a").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  // Folders that already exist are no error, and the file is replaced.
  ASSERT_TRUE(writeInOutputFolder(out, out + "/a/b/c.pdf", bytesSource("encore")));
  EXPECT_EQ(readAll(out + "/a/b/c.pdf"), "encore");
}

TEST(OutPath, RefusesLinksBelowTheOutputFolder) {
  TempDir d;
  std::string out = d / "J - PDF";
  fs::create_directories(out);
  fs::create_directories(d / "ailleurs");
  fs::create_directory_symlink(d / "ailleurs", out + "/lien");
  put(d / "ailleurs/x.pdf", "intact");
  fs::create_symlink(d / "ailleurs/x.pdf", out + "/x.pdf");

  // The link stands in turn as the parent folder, above a folder still to be made, and as the file
  // itself. Unlike writeFile, which replaces a link, this function refuses all three.
  for (const auto& target : {out + "/lien/y.pdf", out + "/lien/sous/y.pdf", out + "/x.pdf"}) {
    auto r = writeInOutputFolder(out, target, bytesSource("neuf"));
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error().message, "chemin refusé");
  }
  // Neither "sous" nor "y.pdf" was created behind the link before the refusal.
  EXPECT_EQ(names(d / "ailleurs"), (std::vector<std::string>{"x.pdf"}));
  EXPECT_EQ(readAll(d / "ailleurs/x.pdf"), "intact");
}

TEST(OutPath, NamesTheFolderThatCannotBeMade) {
  TempDir d;
  std::string out = d / "J - PDF";
  fs::create_directories(out);
  // A plain file stands where a folder is needed, which gives ENOTDIR. The message names the
  // folder that was wanted, a/b, not the file in its way.
  put(out + "/a", "un fichier, pas un dossier");
  auto r = writeInOutputFolder(out, out + "/a/b/c.pdf", bytesSource("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("impossible de créer le dossier " + out + "/a/b : ")) << r.error().message;
  EXPECT_EQ(r.error().systemError, ENOTDIR);
}

TEST(SafeWrite, TemporaryNamesAreOursAloneAndShort) {
  // A temporary name ends in a dot, twelve lower-case hex digits and ".ombrel-tmp"; what comes
  // before may be empty.
  for (const char* ours : {".0123456789ab.ombrel-tmp", "rapport.pdf.a1b2c3d4e5f6.ombrel-tmp"})
    EXPECT_TRUE(isTemporaryName(ours)) << ours;
  // Each of these breaks the pattern in one way: no digits, capitals, no dot in front, eleven
  // digits, or something after the ending.
  for (const char* other : {"notes.ombrel-tmp", "x.ABCDEF012345.ombrel-tmp", "0123456789ab.ombrel-tmp",
                            ".0123456789a.ombrel-tmp", ".0123456789ab.ombrel-tmp.pdf", "a.pdf"})
    EXPECT_FALSE(isTemporaryName(other)) << other;

  // The longest name a folder takes (255 bytes) is written like any other.
  TempDir d;
  // 251 letters and ".pdf" make 255 bytes. Adding the 24 bytes of the temporary ending to the full
  // name would make 279, too long to create, so the temporary name has to be shorter than that.
  std::string longest(251, 'n');
  longest += ".pdf";
  ASSERT_TRUE(writeFile(d / longest, bytesSource("pdf")));
  EXPECT_EQ(readAll(d / longest), "pdf");
  EXPECT_EQ(names(d.path()), std::vector<std::string>{longest});
}
