// The one way the host writes a file: into a temporary file of a unique name beside the target,
// then renamed over it, so a reader sees either the old file or the whole new one; leftovers of
// writes killed outright are removed by later writes in that folder. And the folders it goes
// into.
#pragma once

#include <cstddef>
#include <expected>
#include <sys/types.h>
#include <functional>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace ombrel {

// Takes the next piece of the bytes; false when it could not store them (the copy stops).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;
// Hands every byte to the sink, in order; an error text when the bytes could not all be had
// (for example a request body cut off).
using ByteSource = std::function<std::expected<void, std::string>(const ByteSink& sink)>;

ByteSource bytesSource(std::string_view bytes);

// The name is one our temporary files have or had: anything, ".", 12 lowercase hexadecimal
// digits, ".ombrel-tmp".
bool isTemporaryName(std::string_view name);

// A write that failed: the user's French words, and the system's error number behind them, for
// callers that act on the cause (a full disk stops a run) without reading the words.
struct WriteError {
  std::string message;
  int systemError = 0;  // 0: none (the bytes could not all be had, a path refused)
};

// Writes the whole source to `path`. An existing file there is replaced only when every byte
// reached the disk; otherwise it is left as it was and no temporary file remains.
// Errors: "impossible d’écrire %s : %v", "écriture interrompue : %v".
std::expected<void, WriteError> writeFile(const std::string& path, const ByteSource& source);

// Creates `folder` and its missing parents with mode 0755, following links on the way as usual;
// 0 when they all exist afterwards, else the system's error number for the first that could not
// be made.
int makeFolders(const std::string& folder);

// Opens the folder at `path` (absolute, or from the current folder), creating what is missing with `mode`, one element at
// a time from the root: a symbolic link on the way is followed only when this user or the
// system (root) made it, so that a link another user planted, beside a shared folder or in
// place of one we create, leads nowhere. Errors: "le dossier %s passe par le lien %s, qui n’est
// pas à vous : refusé", "impossible de créer le dossier %s : %v".
std::expected<UniqueFd, std::string> openOwnFolder(const std::string& path, mode_t mode);

// The same inside an open folder: `name` is one path element in `dirFd`; `shownPath` is the
// path named in messages.
std::expected<void, WriteError> writeFileAt(int dirFd, const std::string& name, const std::string& shownPath,
                                            const ByteSource& source);

}  // namespace ombrel
