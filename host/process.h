// Starting other programs with argument vectors (never through a shell): the browser, the
// dialog programs, the file manager. Children inherit no descriptor but standard input, output
// and error, so a browser started by the host never holds the host's sockets open.
#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace ombrel {

// The executable a bare name resolves to on PATH ("" when none); a name containing "/" is
// returned as is when it is an executable file that is not a folder.
std::string findProgram(const std::string& name);

// Starts argv[0] (searched on PATH when it has no "/") without waiting for it; a thread of the
// process's collects its exit status so no zombie is left, and stops waiting when the process
// ends (the program goes on). Standard input and output are /dev/null.
// Returns false when it could not be started. `extraEnv` ("NAME=value" items) is added to the
// host's environment for the child, replacing variables of the same names.
bool spawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});

struct ProcessOutput {
  int exitCode = -1;  // -1 when it ended by a signal
  std::string out;    // everything written to standard output
};
// Runs argv[0] (searched on PATH) to its end and collects its standard output; standard input
// and error are /dev/null. An error (with the system's message) when it could not be started.
// `started`, when given, is told the child's process id once it runs, on the calling thread.
std::expected<ProcessOutput, std::string> runAndRead(const std::vector<std::string>& argv,
                                                     const std::function<void(int pid)>& started = {});

// Kills every program runAndRead waits on (a dialog the user has not answered) and each one it
// starts from now on, at once: the host is stopping, and the threads waiting on them must end.
void endRunningPrograms();

// Kills one program runAndRead waits on, by the pid `started` was told; nothing once it has been
// reaped, so the kill never reaches a process that took its number since.
void endProgram(int pid);

// Runs `task` on a thread of the process's; when the process ends (after main returns), its stop
// token is set and it is joined. A task that cannot start is not run.
void runInBackground(std::function<void(std::stop_token)> task);

}  // namespace ombrel
