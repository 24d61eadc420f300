// The AppleScript texts of the macOS dialogs, built on any system.
#include "osascript_script.h"

#include <gtest/gtest.h>

using namespace ombrel;

// The literal gets its outer quotes, then a backslash before every backslash and double quote in
// the text. Line feeds and accented letters pass unchanged, and an empty text still gives a pair
// of quotes, so the script around it stays valid.
TEST(OsascriptScript, QuotesBackslashesThenDoubleQuotes) {
  struct Case { const char* text; const char* literal; };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\\b")"},
      {R"(\")", R"("\\\"")"},  // the backslash is doubled before the quote gets its own
      {"deux\nlignes é", "\"deux\nlignes é\""},
  };
  for (const auto& c : cases) EXPECT_EQ(as(c.text), c.literal) << c.text;
}

TEST(OsascriptScript, MessageBoxesPerKind) {
  EXPECT_EQ(msgBoxScript("Ombrel", "Fini", 0),
            R"(display dialog "Fini" with title "Ombrel" buttons {"OK"} default button "OK" with icon note)");
  EXPECT_EQ(msgBoxScript("Ombrel", "Échec", 1),
            R"(display dialog "Échec" with title "Ombrel" buttons {"OK"} default button "OK" with icon stop)");
  // Kind 2 asks a question. "Non" is named as the cancel button, so osascript reports it as a
  // cancelled dialog instead of a normal answer. The quote in the title is escaped like one in the
  // message.
  EXPECT_EQ(msgBoxScript("O\"m", "Vraiment ?\n\nOui", 2),
            "display dialog \"Vraiment ?\n\nOui\" with title \"O\\\"m\" buttons {\"Non\", \"Oui\"} "
            "default button \"Oui\" cancel button \"Non\" with icon note");
}

// The loop ends each path with a line feed, the form that pathsFromLines splits again.
TEST(OsascriptScript, OpenDialogListsEveryChosenPath) {
  EXPECT_EQ(openFilesScript("Ouvrir des fichiers Publisher"),
            "set fs to choose file with prompt \"Ouvrir des fichiers Publisher\" with multiple selections allowed\n"
            "set r to \"\"\n"
            "repeat with f in fs\n"
            "set r to r & POSIX path of f & linefeed\n"
            "end repeat\n"
            "return r");
}

TEST(OsascriptScript, SaveDialogKeepsTheSuggestedNameIntact) {
  EXPECT_EQ(saveFileScript("", R"(Le "grand" \ journal.pdf)"),
            R"(POSIX path of (choose file name with prompt "Enregistrer sous" default name "Le \"grand\" \\ journal.pdf"))");
  // The default location clause appears only when a folder is given; the empty folder above leaves
  // it out.
  EXPECT_EQ(saveFileScript("/Users/léa/Documents", "a.pdf"),
            R"(POSIX path of (choose file name with prompt "Enregistrer sous" default name "a.pdf" default location (POSIX file "/Users/léa/Documents")))");
}

// The line feed in the prompt becomes one space.
TEST(OsascriptScript, FolderPromptOnOneLine) {
  EXPECT_EQ(folderScript("Choisissez.\nRien n’est touché."),
            R"(POSIX path of (choose folder with prompt "Choisissez. Rien n’est touché."))");
}
