// The command line's words: values after a space, the option meant by a mistyped one, and the
// counts said as the window says them.
#include "cli_convert.h"
#include "counted_words.h"
#include "option_spelling.h"
#include "run_options.h"

#include <gtest/gtest.h>

using namespace ombrel;
using Args = std::vector<std::string>;

// Each pair is the words given and the words wanted. A word is joined to the option before it when
// it fits that option: a known kind after --convert, a number after --jobs, json after --progress.
// --out takes "-" but not a word that looks like an option. --null and --pdfa take no value, and
// nothing after "--" is touched.
TEST(CommandWords, ValuesAfterASpaceAreJoinedOnlyWhereTheyCannotMeanAPath) {
  const std::pair<Args, Args> cases[] = {
      {{"--convert", "pdf", "a.pub"}, {"--convert=pdf", "a.pub"}},
      {{"--CONVERT", "Both", "a.pub"}, {"--CONVERT=Both", "a.pub"}},
      {{"--out", "Sortie", "--jobs", "4", "--shard", "2/3", "--progress", "json", "d"},
       {"--out=Sortie", "--jobs=4", "--shard=2/3", "--progress=json", "d"}},
      {{"--out", "-", "--files-from", "-"}, {"--out=-", "--files-from=-"}},
      {{"--files-from", "liste.txt", "--null"}, {"--files-from=liste.txt", "--null"}},
      // Not a value of the option: left for its own message, or taken as a path.
      {{"--convert", "a.pub"}, {"--convert", "a.pub"}},
      {{"--jobs", "deux", "a.pub"}, {"--jobs", "deux", "a.pub"}},
      {{"--out", "--pdfa", "a.pub"}, {"--out", "--pdfa", "a.pub"}},
      {{"--progress", "texte"}, {"--progress", "texte"}},
      {{"--out"}, {"--out"}},
      {{"--pdfa", "a.pub"}, {"--pdfa", "a.pub"}},
      {{"--convert=pdf", "--", "--out", "x"}, {"--convert=pdf", "--", "--out", "x"}},
  };
  for (const auto& [given, want] : cases) EXPECT_EQ(joinSpacedValues(given), want) << given.front();
}

// The three steps run in this order: joinSpacedValues puts values behind "=", takeRunOptions
// removes the options it handles from the same list, and parseConvertCommand reads what is left.
TEST(CommandWords, SpacedValuesGiveTheSameCommandAsEquals) {
  auto spaced = joinSpacedValues({"--convert", "png", "--out", "Sortie", "--jobs", "3", "a.pub"});
  auto options = takeRunOptions(spaced);
  ASSERT_TRUE(options);
  auto c = parseConvertCommand(spaced, "/home/u");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->kind, "png");
  EXPECT_EQ(c->outDir, "/home/u/Sortie");
  EXPECT_EQ(c->jobs, 3u);
  EXPECT_EQ(c->given, Args{"a.pub"});

  auto listed = joinSpacedValues({"--convert", "txt", "--out", "-", "--shard", "1/2", "a.pub"});
  auto run = takeRunOptions(listed);
  ASSERT_TRUE(run);
  // "--out -" is taken by takeRunOptions as standard output, where a real folder stays in the list
  // for parseConvertCommand.
  EXPECT_TRUE(run->toStdout);
  EXPECT_EQ(run->shard.count, 2u);
}

// The comparison leaves out case and any "=value", and accepts a single dash or a shortened name
// such as --conv. An empty result means there is nothing to suggest, which is also the answer for
// an option spelled correctly, like --stdout.
TEST(CommandWords, AMistypedOptionNamesTheOneMeant) {
  const std::pair<const char*, const char*> cases[] = {
      {"--convrt=pdf", "--convert"}, {"--CONVRET", "--convert"}, {"-convert", "--convert"},
      {"--conv=pdf", "--convert"},   {"--jbos=2", "--jobs"},     {"--ot", "--out"},
      {"--unistall", "--uninstall"}, {"--skip-exisitng", "--skip-existing"}, {"--pdf", "--pdfa"},
      {"--files-form=l", "--files-from"}, {"--verison", "--version"},
      // Nothing close, too short to guess, or already a known option.
      {"--vite", ""}, {"-x", ""}, {"--", ""}, {"--zzzzzzzz", ""}, {"--stdout", ""}, {"fichier", ""},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(nearestOption(arg), want) << arg;
  // The question is added when a near option exists; otherwise the sentence ends after the word as
  // typed.
  EXPECT_EQ(unknownOption("--convrt"), "option inconnue : « --convrt » ; vouliez-vous dire --convert ?");
  EXPECT_EQ(unknownOption("--vite"), "option inconnue : « --vite ».");
  // The parser refuses a mistyped option with the same sentence, value included, rather than going
  // on without it.
  auto c = parseConvertCommand({"--convert=pdf", "--jbos=2", "a.pub"}, "/");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "option inconnue : « --jbos=2 » ; vouliez-vous dire --jobs ?");
}

// French uses the singular for 0 as well as 1, so the plural starts at 2.
TEST(CommandWords, CountsTakeTheSingularBelowTwo) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0 fichier converti"}, {1, "1 fichier converti"}, {2, "2 fichiers convertis"}, {28, "28 fichiers convertis"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(counted(n, "fichier converti", "fichiers convertis"), want);
  // With one file left the sentence drops the number altogether, so it is a separate wording and
  // not a plural form chosen by count.
  EXPECT_EQ(restartLine(1), "Chromium s’est arrêté ; il est relancé pour le fichier restant.");
  EXPECT_EQ(restartLine(5), "Chromium s’est arrêté ; il est relancé pour les 5 fichiers restants.");
  EXPECT_EQ(pageCount(1), "1 page");
  EXPECT_EQ(pageCount(14), "14 pages");
}
