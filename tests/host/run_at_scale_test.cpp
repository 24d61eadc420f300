// Runs at scale: shards, lists, the options that drive them, and joining the shards' reports.
#include "file_list.h"
#include "output_kinds.h"
#include "picture.h"
#include "report_merge.h"
#include "run_report.h"
#include "run_options.h"
#include "shard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ombrel;
using Numbers = std::pair<std::size_t, std::size_t>;

// A share may be counted from 0 or from 1: 0/3 is read as 3/3, so 0, 1, 2 and 1, 2, 3 both cover
// the three shares. The stored index therefore runs from 1 to count. The whole text must be two
// plain numbers, with a count from 1 to 10000.
TEST(Shard, ParsesKOfNCountingFromZeroOrOne) {
  const std::pair<const char*, std::pair<std::size_t, std::size_t>> good[] = {
      {"1/3", {1, 3}}, {"3/3", {3, 3}}, {"0/3", {3, 3}}, {"1/1", {1, 1}}, {"0/1", {1, 1}}, {"10000/10000", {10000, 10000}}};
  for (const auto& [text, want] : good) {
    auto s = parseShard(text);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(std::make_pair(s->index, s->count), want) << text;
  }
  for (const char* bad : {"", "3", "4/3", "1/0", "-1/3", "1/3/", "a/3", "1/ 3", "1/10001", "/3", "1/"})
    EXPECT_FALSE(parseShard(bad)) << bad;
}

// The split depends on the key alone, so machines can choose their files without talking to each
// other. A key found in two shares would be converted twice, and one found in none would be lost;
// the sum over the three shares must be 1.
TEST(Shard, EveryKeyFallsInExactlyOneShardAndTheSplitIsEven) {
  std::map<std::size_t, std::size_t> sizes;
  for (int i = 0; i < 3000; ++i) {
    std::string key = "Archives/" + std::to_string(i / 100) + "/doc " + std::to_string(i) + ".pub";
    std::size_t in = 0;
    for (std::size_t k = 1; k <= 3; ++k) in += inShard(key, {k, 3});
    EXPECT_EQ(in, 1u) << key;
    ++sizes[shardOf(key, 3)];
  }
  ASSERT_EQ(sizes.size(), 3u);
  // 3000 keys over 3 shares should give about 1000 each; a difference of 100 is allowed because a
  // hash spreads keys only roughly evenly.
  for (auto [k, n] : sizes) EXPECT_NEAR(static_cast<double>(n), 1000.0, 100.0) << k;
  // Fixed for ever: machines of different versions must split a share alike.
  EXPECT_EQ(shardOf("", 7), 14695981039346656037ull % 7 + 1);
  // The expected value is the key's hash modulo the count, plus 1 because shares are numbered from
  // 1. Changing the hash would make mixed machines skip some files and convert others twice.
  EXPECT_EQ(shardOf("a", 1000), 0xaf63dc4c8601ec8cull % 1000 + 1);
  // The default shard stands for a run that is not split, so it takes the key.
  EXPECT_TRUE(inShard("anything", {}));
}

// shardReportNumbers reverses shardReportName. It gives 0, 0 for a name that is not a share's
// report, which cannot be mistaken for a real share since those start at 1. The number must also
// lie within the count: 4 of 3 is refused.
TEST(Shard, ReportNames) {
  EXPECT_EQ(shardReportName({}), "rapport.csv");
  EXPECT_EQ(shardReportName({2, 3}), "rapport-2-sur-3.csv");
  EXPECT_EQ(shardReportNumbers("rapport-2-sur-3.csv"), Numbers(2, 3));
  for (const char* other : {"rapport.csv", "rapport-0-sur-3.csv", "rapport-4-sur-3.csv", "rapport-2-sur-3.csv.bak",
                            "rapport-x-sur-3.csv", "rapport-2-sur-.csv"})
    EXPECT_EQ(shardReportNumbers(other), Numbers(0, 0)) << other;
}

// In line mode a final carriage return and empty lines are dropped, but leading spaces stay, as
// they may belong to the name. In NUL mode line feeds and carriage returns are part of the name
// too.
TEST(FileList, LinesOrNulSeparated) {
  EXPECT_EQ(splitFileList("a.pub\nb c.pub\r\n\n  d.pub\n", false), (std::vector<std::string>{"a.pub", "b c.pub", "  d.pub"}));
  EXPECT_EQ(splitFileList("ligne\navec.pub", false), (std::vector<std::string>{"ligne", "avec.pub"}));
  // The length is given because the text holds NULs, at the first of which a plain C string would
  // end. The 20 bytes include the literal's own closing NUL; the empty entries between NULs are
  // dropped.
  EXPECT_EQ(splitFileList(std::string("ligne\navec.pub\0b\r\0\0", 20), true),
            (std::vector<std::string>{"ligne\navec.pub", "b\r"}));
  EXPECT_EQ(splitFileList("", false), std::vector<std::string>{});
  EXPECT_EQ(readFileList("/nulle/part/liste.txt", false).error(),
            "la liste « /nulle/part/liste.txt » ne peut pas être lue : introuvable");
  // A path below the base loses the base. /srv/partage begins with the same letters as /srv/part
  // but is another folder, so there the whole path is kept without its first slash.
  EXPECT_EQ(listedRelativePath("/srv/part/a/b.pub", "/srv/part"), "a/b.pub");
  EXPECT_EQ(listedRelativePath("/srv/partage/b.pub", "/srv/part"), "srv/partage/b.pub");
  EXPECT_EQ(listedRelativePath("/b.pub", "/"), "b.pub");
}

// takeRunOptions removes what it handles from the list it is given and leaves the rest in order
// for the next parser. Words after "--" are paths, so the second --shard stays and is not counted
// as given twice.
TEST(RunOptions, TakenOffTheCommandLine) {
  std::vector<std::string> args{"--convert=txt", "-o", "-", "--files-from=-", "--null", "--shard=0/4", "x.pub", "--", "--shard=1/2"};
  auto o = takeRunOptions(args);
  ASSERT_TRUE(o) << o.error();
  EXPECT_TRUE(o->toStdout);
  EXPECT_EQ(o->filesFrom, "-");
  EXPECT_TRUE(o->nul);
  EXPECT_EQ(o->shard.index, 4u);
  EXPECT_EQ(args, (std::vector<std::string>{"--convert=txt", "x.pub", "--", "--shard=1/2"}));

  // "-o" with a folder is not consumed but rewritten as --out=Sortie, so the next parser has one
  // spelling to know.
  args = {"--convert=pdf", "-o", "Sortie", "--PROGRESS=json", "a"};
  o = takeRunOptions(args);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->json);
  EXPECT_EQ(args, (std::vector<std::string>{"--convert=pdf", "--out=Sortie", "a"}));

  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"-o"}, "-o attend un dossier, ou « - » pour la sortie standard."},
      {{"--null"}, "--null ne vaut qu’avec --files-from."},
      {{"--shard=1/3", "--shard=2/3"}, "--shard est donné deux fois."},
      {{"--progress=texte"}, "--progress n’accepte que json : --progress=json."},
      {{"--stdout", "--progress=json"}, "--progress=json et la sortie standard du texte s’excluent."},
      {{"--files-from="}, "précisez la liste, par exemple --files-from=liste.txt (ou - pour l’entrée standard)."},
  };
  // Each row is copied out of the table: takeRunOptions changes the list it receives, and the
  // table is const.
  for (auto [line, message] : bad) EXPECT_EQ(takeRunOptions(line).error(), message) << line.front();
}

// The suffix is what follows the folder's name when no output folder is given, as in "Lot - PDF".
TEST(OutputKinds, FolderSuffixNamesTheKind) {
  const std::pair<const char*, const char*> cases[] = {{"pdf", "PDF"}, {"pptx", "PowerPoint"}, {"docx", "Word"},
                                                       {"png", "PNG"}, {"txt", "Texte"},       {"both", "Conversions"}};
  for (auto [kind, suffix] : cases) EXPECT_EQ(outputFolderSuffix(kind), suffix);
}

// Each part is read with the separator its own header uses. /a/b.pub is in both, failed then
// converted, and the later part's row replaces the earlier one. Sorting ignores case, which puts
// Zèbre last, and 0.50 is rewritten as 0,50.
TEST(MergeReports, LaterShardsWinSortedBySourceWrittenInTheFrenchForm) {
  // A part written before the reports took the French spreadsheet's form (commas, no BOM),
  // and one written after: both read, joined in the new form.
  const std::string old =
      "source,statut,pages,sorties,message,secondes\r\n"
      "/a/Zèbre.pub,converti,2,\"Zèbre.pdf\nZèbre.pptx\",,0.50\r\n"
      "/a/b.pub,échec,,,\"Illisible, dit-il : \"\"non\"\"\",\r\n"
      "\"/a/=SOMME(1).pub\",échec,,,\"'=1+1\",0.05\r\n";
  const std::string now =
      "\xEF\xBB\xBF"
      "source;statut;pages;sorties;message;secondes\r\n"
      "/a/c,d.pub;converti;1;\"c;d.pdf\";;0,10\r\n"
      "/a/b.pub;converti;1;b.pdf;;0,20\r\n";
  auto merged = mergedReport({parseReport(old), parseReport(now)});
  EXPECT_EQ(merged,
            "\xEF\xBB\xBF"
            "source;statut;pages;sorties;message;secondes\r\n"
            "/a/=SOMME(1).pub;échec;;;\"'=1+1\";0,05\r\n"
            "/a/b.pub;converti;1;b.pdf;;0,20\r\n"
            "/a/c,d.pub;converti;1;\"c;d.pdf\";;0,10\r\n"
            "/a/Zèbre.pub;converti;2;\"Zèbre.pdf\nZèbre.pptx\";;0,50\r\n");
  // Merging what was merged changes nothing: a cell kept from being a formula stays so.
  EXPECT_EQ(mergedReport({parseReport(merged)}), merged);
  // A report may end without a line break and have fewer columns: the last row still counts, and
  // its fields stay at two. A comma in a semicolon report is plain text, and doubled quotes are
  // read back as one.
  auto cut = parseReport("\xEF\xBB\xBFsource;statut\r\n/a/x,y.pub;converti\r\n\"/a/\"\"q\"\".pub\";échec");
  ASSERT_EQ(cut.records.size(), 2u);
  EXPECT_EQ(cut.records[0].source(), "/a/x,y.pub");
  EXPECT_EQ(cut.records[1].fields, (std::vector<std::string>{"/a/\"q\".pub", "échec"}));
}

// A cell beginning with "=" or "-" could be run as a formula by a spreadsheet, so it gets an
// apostrophe in front: -1 becomes '-1. The first source begins with a slash and needs none. Zero
// pages and negative seconds are written as empty cells, and several outputs share one quoted
// cell, one per line.
TEST(Report, FrenchSpreadsheetFormFormulasKeptAsText) {
  std::vector<ReportRow> rows{
      {"/a/=HYPERLINK(\"x\").pub", "échec", 0, {}, "-1", 0.5},
      {"/a/b;c.pub", "converti", 3, {"b;c.pdf", "b;c.pptx"}, "", 12.25},
      {"/a/d.pub", "non converti", 0, {}, "Conversion arrêtée.", -1},
  };
  EXPECT_EQ(reportText(rows),
            "\xEF\xBB\xBF"
            "source;statut;pages;sorties;message;secondes\r\n"
            "\"/a/=HYPERLINK(\"\"x\"\").pub\";échec;;;\"'-1\";0,50\r\n"
            "\"/a/b;c.pub\";converti;3;\"b;c.pdf\nb;c.pptx\";;12,25\r\n"
            "/a/d.pub;non converti;;;Conversion arrêtée.;\r\n");
}

namespace {

// A metafile holding one StretchDIB record of a 2 × 2, 1-bit, bottom-up bitmap.
std::string oneBitMetafile() {
  std::string dib;
  // Metafiles and bitmaps store their numbers with the low byte first, whatever the machine that
  // runs the test.
  auto u16 = [](std::string& s, unsigned v) { s += char(v & 0xff), s += char(v >> 8 & 0xff); };
  auto u32 = [&](std::string& s, unsigned v) { u16(s, v & 0xffff), u16(s, v >> 16); };
  // The 40-byte bitmap header: width 2, height 2, one plane, one bit per pixel, no compression, 8
  // bytes of pixels. A positive height means the rows are stored from the bottom up.
  u32(dib, 40), u32(dib, 2), u32(dib, 2), u16(dib, 1), u16(dib, 1), u32(dib, 0), u32(dib, 8);
  u32(dib, 0), u32(dib, 0), u32(dib, 2), u32(dib, 0);
  u32(dib, 0x00000000), u32(dib, 0x00ff8040);  // black, then red 0xff, green 0x80, blue 0x40
  // The leftmost pixel is the highest bit, so 0x40 reads 0 1 and 0x80 reads 1 0. Each row is
  // padded to 4 bytes, which is why two pixels take a whole u32.
  u32(dib, 0x40), u32(dib, 0x80);  // bottom row: 0 1; top row: 1 0
  std::string params(22, '\0');
  std::string record;
  // A record's size is counted in 16-bit words and includes its own 6-byte head: 6 + 22 + 56 bytes
  // make 42 words.
  u32(record, static_cast<unsigned>((6 + params.size() + dib.size()) / 2)), u16(record, 0x0f43);
  record += params + dib;
  std::string wmf;
  // The metafile header is 9 words long: these three fields and the 12 zero bytes that follow make
  // 18 bytes.
  u16(wmf, 1), u16(wmf, 9), u16(wmf, 0x300);
  wmf += std::string(12, '\0');
  wmf += record;
  // The closing record: a size of 3 words and function 0, with no parameters.
  u32(wmf, 3), u16(wmf, 0);
  return wmf;
}

}  // namespace

// The result is RGBA from the top row down, with every pixel opaque. Palette entries are stored
// blue first, so the colours have to be swapped on the way out.
TEST(Picture, PreviewBitmapFromItsMetafile) {
  auto bitmap = metafileBitmap(oneBitMetafile());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 2);
  EXPECT_EQ(bitmap->height, 2);
  // Top row first: the bitmap's last row.
  const std::vector<std::uint8_t> want{0xff, 0x80, 0x40, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0xff, 0x80, 0x40, 255};
  EXPECT_EQ(bitmap->pixels, want);
  auto cut = oneBitMetafile();
  // Ten bytes are the 6 of the closing record and the last 4 of the pixels, so the bitmap lacks
  // its top row and must be refused rather than read past the end.
  cut.resize(cut.size() - 10);
  EXPECT_FALSE(metafileBitmap(cut));
  EXPECT_FALSE(metafileBitmap("pas un métafichier"));
}

// Each result pixel covers a 2 × 2 block with two white opaque and two transparent black pixels.
// Colours are weighted by opacity, so the black does not count and white stays 255; the opacity is
// the mean of 255 and 0, rounded to 128. A plain mean would give grey edges.
TEST(Picture, ScaledDownByAreaTransparentPixelsNotDarkening) {
  // 4 × 2: a white opaque pixel beside a transparent black one, twice over.
  Rgba p{4, 2, {}};
  for (int i = 0; i < 8; ++i) {
    bool white = i % 2 == 0;
    for (std::uint8_t v : {std::uint8_t(white ? 255 : 0), std::uint8_t(white ? 255 : 0), std::uint8_t(white ? 255 : 0),
                           std::uint8_t(white ? 255 : 0)})
      p.pixels.push_back(v);
  }
  // The limit applies to the longer side: 4 × 2 within 2 becomes 2 × 1, keeping the proportions.
  auto small = fitWithin(p, 2);
  EXPECT_EQ(small.width, 2);
  EXPECT_EQ(small.height, 1);
  EXPECT_EQ(small.pixels, (std::vector<std::uint8_t>{255, 255, 255, 128, 255, 255, 255, 128}));
  EXPECT_EQ(fitWithin(p, 10).width, 4);  // never enlarged
}
