// The one platform interface of the host: message boxes, the Open, Save as and Folder dialogs,
// handing links, folders and files to the desktop, and the few facts about the system the rest
// of the host needs. Implementations: platform_linux.cpp, platform_macos.cpp (only on macOS).
// Every dialog blocks its calling thread until the user answers; Cancel and any failure of the
// dialog give the empty result. A dialog belongs to Ombrel's window (the active one, else the
// front one) and stays above it; one shows at a time: asked for while another is open, a
// dialog brings that one to the front instead and gives the empty result at once.
#pragma once

#include <string>
#include <vector>

namespace ombrel::platform {

enum class MsgKind { Info = 0, Error = 1, Question = 2 };

// A modal box. Info and Error: true when it was shown and dismissed. Question (buttons "Non"
// and "Oui"): true only when the user answered "Oui".
bool msgBox(const std::string& title, const std::string& text, MsgKind kind);

// The chosen paths in the dialog's order; none on Cancel. `dir` as for dialogSaveFile.
std::vector<std::string> dialogOpenFiles(const std::string& prompt, const std::string& dir);
// The chosen path with the extension `ext` (without its dot) enforced; "" on Cancel. `dir` may
// be empty (the dialog's own default folder).
std::string dialogSaveFile(const std::string& dir, const std::string& name,
                           const std::string& description, const std::string& ext);
// The chosen folder without a trailing "/" (the root stays "/"); "" on Cancel.
std::string dialogFolder(const std::string& prompt, const std::string& dir);

// Hand a URL, a folder or a file to the desktop; they return at once and report nothing.
void openURL(const std::string& url);
void openFolder(const std::string& path);
void revealFile(const std::string& path);

// Brings to the front the Ombrel window whose title is `title`; false when none shows.
bool raiseWindowTitled(const std::string& title);

// The user's documents folder.
std::string documentsDir();

// True when the native dialogs above can be shown (a dialog program is installed).
bool dialogsAvailable();

// Chromium-family browsers to look for, in order of preference: absolute paths, or bare program
// names searched on PATH.
std::vector<std::string> browserCandidates();

// The browser program to run headless where the one found is a launcher script that needs
// settings a sandbox hides (a desktop's thumbnailer sandbox shows /usr, not /etc): Debian's
// /usr/bin/chromium reads /etc/chromium.d. Otherwise `found` itself.
std::string headlessBrowserProgram(const std::string& found);

// False when the other end of the accepted loopback TCP connection `socket` belongs to another
// user of this machine (read from the system's socket table, before anything is read from it);
// true when it is this user's, or when the system cannot tell.
bool peerIsThisUser(int socket);

// A pipe whose two ends are closed on exec; false (errno set) when none could be made.
bool closeOnExecPipe(int fds[2]);

// "linux" or "darwin", as the page's state reports it.
const char* osName();

}  // namespace ombrel::platform
