#include "dialog_commands.h"

#include <algorithm>
#include <cctype>

namespace ombrel {
namespace {

std::string opt(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// kdialog reads "\\" and "\n" in a message as escapes: a backslash of the text is doubled so it
// shows as itself.
std::string kdialogText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The save dialog's starting point: the folder joined with the suggested name.
std::string startPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string p(folder);
  if (p.back() != '/') p += '/';
  return p + std::string(name);
}

// A folder for zenity's --filename: the trailing "/" makes GTK open the folder itself instead of
// proposing it as a file name in its parent (and instead of its "Recent" place).
std::string asFolder(std::string_view folder) {
  std::string f(folder);
  if (f.back() != '/') f += '/';
  return f;
}

constexpr const char* kPubLabel = "Documents Publisher (*.pub)";
constexpr const char* kAllLabel = "Tous les fichiers";

}  // namespace

Args msgBoxArgs(DialogProgram p, std::string_view title, std::string_view text, int kind) {
  if (p == DialogProgram::zenity) {
    // --no-markup also keeps zenity from reading backslash escapes in the text.
    Args a{"zenity", kind == 2 ? "--question" : kind == 1 ? "--error" : "--info",
           opt("--title", title), opt("--text", text), "--no-markup"};
    if (kind == 2) {
      a.push_back("--ok-label=Oui");
      a.push_back("--cancel-label=Non");
    }
    return a;
  }
  if (kind == 2)
    return {"kdialog", opt("--title", title), "--yes-label=Oui", "--no-label=Non", opt("--yesno", kdialogText(text))};
  return {"kdialog", opt("--title", title), opt(kind == 1 ? "--error" : "--msgbox", kdialogText(text))};
}

Args openFilesArgs(DialogProgram p, std::string_view prompt, std::string_view folder) {
  if (p == DialogProgram::zenity) {
    Args a{"zenity", "--file-selection", "--multiple", "--separator=\n", opt("--title", prompt)};
    if (!folder.empty()) a.push_back(opt("--filename", asFolder(folder)));
    a.push_back(opt("--file-filter", std::string(kPubLabel) + " | *.pub *.PUB *.Pub"));
    a.push_back(opt("--file-filter", std::string(kAllLabel) + " | *"));
    return a;
  }
  // kdialog's filter lines are "patterns|label"; its start folder comes before the filter.
  return {"kdialog", opt("--title", prompt), "--getopenfilename", "--multiple", "--separate-output", "--",
          folder.empty() ? std::string(".") : std::string(folder),
          std::string("*.pub *.PUB *.Pub|") + kPubLabel + "\n*|" + kAllLabel};
}

Args saveFileArgs(DialogProgram p, std::string_view folder, std::string_view name,
                  std::string_view description, std::string_view ext) {
  std::string patterns = "*." + std::string(ext) + " *." + upper(ext);
  if (p == DialogProgram::zenity)
    return {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Enregistrer sous",
            opt("--filename", startPath(folder, name)),
            opt("--file-filter", std::string(description) + " | " + patterns)};
  return {"kdialog", "--title=Enregistrer sous", "--getsavefilename", "--", startPath(folder, name),
          std::string(description) + " (" + patterns + ")"};
}

Args folderArgs(DialogProgram p, std::string_view prompt, std::string_view folder) {
  std::string title(prompt);
  std::replace(title.begin(), title.end(), '\n', ' ');
  if (p == DialogProgram::zenity) {
    Args a{"zenity", "--file-selection", "--directory", opt("--title", title)};
    if (!folder.empty()) a.push_back(opt("--filename", asFolder(folder)));
    return a;
  }
  Args a{"kdialog", opt("--title", title), "--getexistingdirectory"};
  if (!folder.empty()) {
    a.push_back("--");
    a.push_back(std::string(folder));
  }
  return a;
}

Args attachedTo(Args dialog, unsigned long window) {
  // Both programs take the id in decimal, as a general option before the dialog's own.
  dialog.insert(dialog.begin() + 1, "--attach=" + std::to_string(window));
  return dialog;
}

}  // namespace ombrel
