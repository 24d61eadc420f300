// Argument vectors for the Linux dialog programs, zenity (preferred) and kdialog. Every user text
// travels as one whole argument, never through a shell, never where it could be taken for an
// option, and with the program's own markup or escapes turned off or neutralised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

enum class DialogProgram { zenity, kdialog };

using Args = std::vector<std::string>;

// kind: 0 information, 1 error, 2 question ("Non" / "Oui").
Args msgBoxArgs(DialogProgram p, std::string_view title, std::string_view text, int kind);
// The open dialog starts in `folder` (or the program's own choice when empty) and offers
// Publisher documents first, then every file.
Args openFilesArgs(DialogProgram p, std::string_view prompt, std::string_view folder);
// `folder` may be empty; `description` names the kind of file for the dialog's filter.
Args saveFileArgs(DialogProgram p, std::string_view folder, std::string_view name,
                  std::string_view description, std::string_view ext);
// Line feeds in the prompt become spaces, as a one-line title needs. `folder` as for opening.
Args folderArgs(DialogProgram p, std::string_view prompt, std::string_view folder);

// The same dialog attached to the X window `window` (WM_TRANSIENT_FOR): it stays above it, and
// goes and comes with it.
Args attachedTo(Args dialog, unsigned long window);

}  // namespace ombrel
