// Whether a folder takes new files, found out before anything is written there: a folder the
// user picks in a dialog is tried at once, so that a read-only or forbidden one is known while
// another can still be chosen.
#pragma once

#include <string>

namespace ombrel {

// 0 when a file can be created in `folder` (one is, and removed at once), else the system's
// error number. A folder that does not exist yet is tried through its nearest existing parent,
// where it would be made.
int probeWritable(const std::string& folder);

// The reason nothing more can be written in `folder` whatever the file (no right to write, a
// read-only disk, a full one or a quota reached: one block is written, as a full disk still
// takes an empty file), or 0.
int probeBlocked(const std::string& folder);

}  // namespace ombrel
