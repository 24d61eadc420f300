// The system's error numbers in the user's words: every message of the host that reports a
// system error takes its French text from here, never from strerror (which speaks the system's
// language, English on most machines, and names no way out).
#pragma once

#include <string>

namespace ombrel {

// What went wrong, short and lower-case, to follow "… : " ("accès refusé", "le disque est plein").
std::string systemReason(int err);

// The same, followed by what the user can do about it when something is to be done for a file or
// folder being written ("… : le disque est plein ; libérez de la place ou choisissez un autre
// disque").
std::string writeReason(int err);

// True when writing elsewhere is the way out (no right to write, a read-only disk, a full one).
bool anotherFolderHelps(int err);

}  // namespace ombrel
