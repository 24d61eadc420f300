// The platform layer's pieces that need no desktop: reading dialog answers, the zenity and
// kdialog command lines, percent-encoding.
#include "dialog_answers.h"
#include "dialog_commands.h"
#include "percent_encode.h"

#include <gtest/gtest.h>

using namespace ombrel;
using Strings = std::vector<std::string>;

// The ending is added unless the chosen name already has it in either case. Another ending is kept
// and extended: lettre.txt becomes lettre.txt.pdf. A final dot does not count as an ending, hence
// the two dots in lettre..png.
TEST(DialogAnswers, SaveExtensionRule) {
  struct Case { const char* chosen; const char* ext; const char* result; };
  const Case cases[] = {
      {"/d/lettre", "pdf", "/d/lettre.pdf"},
      {"/d/lettre.pdf", "pdf", "/d/lettre.pdf"},
      {"/d/lettre.PDF", "pdf", "/d/lettre.PDF"},
      {"/d/lettre.txt", "pdf", "/d/lettre.txt.pdf"},
      {"/d/lettre.pdfx", "pdf", "/d/lettre.pdfx.pdf"},
      {"/d.v2/lettre", "zip", "/d.v2/lettre.zip"},  // a dot in a folder is no extension
      {"/d/.pptx", "pptx", "/d/.pptx"},
      {"/d/lettre.", "png", "/d/lettre..png"},
  };
  for (const auto& c : cases) EXPECT_EQ(withExtension(c.chosen, c.ext), c.result) << c.chosen;
}

// Each line is trimmed at both ends, including the carriage return, and dropped if nothing is
// left. Spaces inside a name stay, and the order of the answer is kept.
TEST(DialogAnswers, OpenPathsInOrderWithoutBlanks) {
  EXPECT_EQ(pathsFromLines("/b/deux.pub\n/a/un fichier.pub\n"), (Strings{"/b/deux.pub", "/a/un fichier.pub"}));
  EXPECT_EQ(pathsFromLines("  /x.pub \r\n\n\n/y.pub"), (Strings{"/x.pub", "/y.pub"}));
  EXPECT_TRUE(pathsFromLines("").empty());
  EXPECT_TRUE(pathsFromLines(" \n\t\n").empty());
}

// The line feed goes first, then the final slash. For "/" the slash is the whole path, and
// removing it would leave an empty answer.
TEST(DialogAnswers, FolderWithoutTrailingSlashButRootStays) {
  EXPECT_EQ(folderFromAnswer("/home/léa/Journaux/\n"), "/home/léa/Journaux");
  EXPECT_EQ(folderFromAnswer("/home/léa/Journaux\n"), "/home/léa/Journaux");
  EXPECT_EQ(folderFromAnswer("/\n"), "/");
  EXPECT_EQ(folderFromAnswer(""), "");
}

// Each user text travels inside one argument, so its spaces, quotes and line breaks need no
// escaping. --no-markup makes zenity show <b> as typed instead of reading it as markup. The last
// number of msgBoxArgs picks the box: 1 an error, 2 a question.
TEST(DialogCommands, ZenityCarriesUserTextAsWholeArguments) {
  auto p = DialogProgram::zenity;
  EXPECT_EQ(msgBoxArgs(p, "Ombrel", "Désinstaller ?\n\n<b>x</b>", 2),
            (Strings{"zenity", "--question", "--title=Ombrel", "--text=Désinstaller ?\n\n<b>x</b>", "--no-markup",
                     "--ok-label=Oui", "--cancel-label=Non"}));
  EXPECT_EQ(msgBoxArgs(p, "Ombrel", "Échec", 1),
            (Strings{"zenity", "--error", "--title=Ombrel", "--text=Échec", "--no-markup"}));
  // The slash added after the start folder makes zenity open that folder; without it the last part
  // would be taken as a file name to select.
  EXPECT_EQ(openFilesArgs(p, "Ouvrir des fichiers Publisher", "/home/léa/Mes -dossiers"),
            (Strings{"zenity", "--file-selection", "--multiple", "--separator=\n",
                     "--title=Ouvrir des fichiers Publisher", "--filename=/home/léa/Mes -dossiers/",
                     "--file-filter=Documents Publisher (*.pub) | *.pub *.PUB *.Pub",
                     "--file-filter=Tous les fichiers | *"}));
  // Index 5 is --filename. A folder that already ends in a slash, like the root, gets no second
  // one.
  EXPECT_EQ(openFilesArgs(p, "Ouvrir", "/")[5], "--filename=/");
  EXPECT_EQ(openFilesArgs(p, "Ouvrir", "").size(), 7u);  // no start folder: the program's own
  EXPECT_EQ(saveFileArgs(p, "/home/léa/Documents", R"(Le "grand" \ -journal.pdf)", "Document PDF", "pdf"),
            (Strings{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Enregistrer sous",
                     R"(--filename=/home/léa/Documents/Le "grand" \ -journal.pdf)",
                     "--file-filter=Document PDF | *.pdf *.PDF"}));
  EXPECT_EQ(saveFileArgs(p, "/", "a.png", "Image PNG", "png")[5], "--filename=/a.png");
  // A line break in a title becomes a space, and without a start folder there is no --filename at
  // all.
  EXPECT_EQ(folderArgs(p, "Choisissez.\nLes fichiers", ""),
            (Strings{"zenity", "--file-selection", "--directory", "--title=Choisissez. Les fichiers"}));
  EXPECT_EQ(folderArgs(p, "Choisissez", "/srv/Affiches/"),
            (Strings{"zenity", "--file-selection", "--directory", "--title=Choisissez", "--filename=/srv/Affiches/"}));
}

// Message texts are joined to their option with "=", so one that begins with a dash cannot be
// taken for an option. Start paths and filters are separate arguments and stand behind "--" for
// the same reason.
TEST(DialogCommands, KdialogCarriesUserTextAsWholeArguments) {
  auto p = DialogProgram::kdialog;
  EXPECT_EQ(msgBoxArgs(p, "Ombrel", "-Vraiment ?", 2),
            (Strings{"kdialog", "--title=Ombrel", "--yes-label=Oui", "--no-label=Non", "--yesno=-Vraiment ?"}));
  EXPECT_EQ(msgBoxArgs(p, "Ombrel", "Fini", 0), (Strings{"kdialog", "--title=Ombrel", "--msgbox=Fini"}));
  EXPECT_EQ(msgBoxArgs(p, "Ombrel", R"(C:\new\x)", 1),
            (Strings{"kdialog", "--title=Ombrel", R"(--error=C:\\new\\x)"}));  // kdialog reads "\n" as a line feed
  // kdialog wants the patterns first and the label after "|", with filters separated by a line
  // feed; zenity has them the other way round, one argument per filter.
  EXPECT_EQ(openFilesArgs(p, "Ouvrir", "-dossier"),
            (Strings{"kdialog", "--title=Ouvrir", "--getopenfilename", "--multiple", "--separate-output", "--",
                     "-dossier", "*.pub *.PUB *.Pub|Documents Publisher (*.pub)\n*|Tous les fichiers"}));
  EXPECT_EQ(saveFileArgs(p, "", "-x.txt", "Texte", "txt"),
            (Strings{"kdialog", "--title=Enregistrer sous", "--getsavefilename", "--", "-x.txt", "Texte (*.txt *.TXT)"}));
  // The "--" comes with the start folder: without one, neither is passed.
  EXPECT_EQ(folderArgs(p, "a\nb", ""), (Strings{"kdialog", "--title=a b", "--getexistingdirectory"}));
  EXPECT_EQ(folderArgs(p, "a", "-x"), (Strings{"kdialog", "--title=a", "--getexistingdirectory", "--", "-x"}));
}

// The option goes in right after the program's name, ahead of everything else. The window id is
// written in decimal: 0x200002 is 2097154.
TEST(DialogCommands, AttachedAsAGeneralOptionInDecimal) {
  // The kdialog "--" that ends the options must stay after the window id.
  EXPECT_EQ(attachedTo(folderArgs(DialogProgram::kdialog, "a", "-x"), 0x200002),
            (Strings{"kdialog", "--attach=2097154", "--title=a", "--getexistingdirectory", "--", "-x"}));
  EXPECT_EQ(attachedTo(msgBoxArgs(DialogProgram::zenity, "Ombrel", "Fini", 0), 7),
            (Strings{"zenity", "--attach=7", "--info", "--title=Ombrel", "--text=Fini", "--no-markup"}));
}

// A slash inside a name is escaped, because it would otherwise split the segment in two. A space
// becomes %20 here and not "+", which is kept as an ordinary character. Letters outside ASCII are
// escaped byte by byte.
TEST(PercentEncode, PathSegmentWithUpperCaseHex) {
  EXPECT_EQ(escapePathSegment("Mon journal.pub"), "Mon%20journal.pub");
  EXPECT_EQ(escapePathSegment("a/b,c?d#e%f"), "a%2Fb%2Cc%3Fd%23e%25f");
  EXPECT_EQ(escapePathSegment("été'\"\\"), "%C3%A9t%C3%A9%27%22%5C");
  EXPECT_EQ(escapePathSegment("A-z_0.9~$&+:=@"), "A-z_0.9~$&+:=@");
}

// The path is escaped part by part, with its slashes left alone. Its own first slash makes the
// third one after "file:".
TEST(PercentEncode, FileUriKeepsSlashes) {
  EXPECT_EQ(fileUri("/home/léa/Mes PDF/l'été.pdf"), "file:///home/l%C3%A9a/Mes%20PDF/l%27%C3%A9t%C3%A9.pdf");
}
