// The one platform interface of the host: message boxes, the Open, Save as and Folder dialogs,
// handing links, folders and files to the desktop, and the few facts about the system the rest
// of the host needs. Implementations: platform_linux.cpp, platform_macos.cpp (only on macOS).
// Every dialog blocks its calling thread until the user answers; Cancel and any failure of the
// dialog give the empty result. A dialog belongs to Ombrel's window (the active one, else the
// front one) and stays above it; one shows at a time: asked for while another is open, a
// dialog brings that one to the front instead and gives the empty result at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <spawn.h>
#include <optional>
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

// False when the desktop is known to give folders to a web browser (no file manager is
// installed): showing a folder would open the browser on a listing of it.
bool showsFolders();

// The user's documents folder.
std::string documentsDir();

// True when the native dialogs above can be shown (a dialog program is installed).
bool dialogsAvailable();

// The text on the desktop's clipboard (UTF-8, at most a few megabytes; "" when it holds no
// text), for the window's own « Coller »; nullopt when it cannot be read. And whether it can be
// read at all (the program that reads it is installed: wl-paste or xclip, pbpaste).
std::optional<std::string> clipboardText();
bool clipboardReadable();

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

// The system's place for the user's program data (not created): $XDG_DATA_HOME/Ombrel or
// ~/.local/share/Ombrel on Linux, ~/Library/Application Support/Ombrel on macOS.
std::string programDataDir();

// Fills `out` with `size` bytes from the system's random source; ends the program when there is
// none (no key could then be trusted).
void fillRandom(unsigned char* out, std::size_t size);

// Somewhere to show a window or a message box.
bool displayAvailable();

// The processor cores this program may run on, and the memory free for it (the largest value
// when the system does not say).
std::size_t availableCores();
std::uint64_t availableMemory();

// A local (Unix) stream socket closed on exec; and whether the program at the other end of a
// connected one runs as this user.
int closeOnExecUnixSocket();
bool unixPeerIsThisUser(int fd);
// The flags for send() on such a socket: never a SIGPIPE, never a wait.
int sendFlagsWithoutSignal();

// In a child just forked, before exec (both async-signal-safe): asks the system to kill it when
// its parent dies, where the system can (false elsewhere); closes every descriptor from `low`
// on but `keep`.
bool killWhenParentDies();
void closeDescriptorsFrom(int low, int keep);

// Makes a child spawned with `actions` and `attr` inherit no descriptor from 3 on; called once
// every other file action is added.
void inheritNoMoreDescriptors(posix_spawn_file_actions_t* actions, posix_spawnattr_t* attr);

// Kills (SIGKILL) every process of this user's whose environment holds exactly `variable`
// ("TMPDIR=/tmp/ombrel-x/tmp"): what is left of a browser whose program was killed outright, or
// helpers that left its process group. Returns once they have ended (at most a few seconds), so
// that the folder they wrote in can be removed.
void killProcessesWithEnvironment(const std::string& variable);

// A pipe whose two ends are closed on exec; false (errno set) when none could be made.
bool closeOnExecPipe(int fds[2]);

// Waits until the child `pid` ends, and collects its status, or until `wake` turns readable;
// true when the child ended, false when woken or when the system gives no way to watch it.
bool waitChildOrWake(int pid, int wake);

// "linux" or "darwin", as the page's state reports it.
const char* osName();

}  // namespace ombrel::platform
