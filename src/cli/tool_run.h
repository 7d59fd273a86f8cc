// Running the tool's commands: the one place where failures become messages and statuses.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cps::cli {

// Runs `work` for one file; a failure is printed as a message about `path` and becomes the
// status returned (kExitFailure), so that the next file can go on. Usage errors pass through.
int RunForFile(const std::string& path, const std::function<void()>& work);

// A command that fails without an exception (e.g. an archive test that found damaged entries)
// sets the status the tool ends with; the worst status set wins.
void SetExitStatus(int status);

// Flushes standard output. A failure to write it (a full disk, a closed terminal) is reported
// once as "(standard output): cannot write: reason" and makes the run end with status 1;
// returns false then. RunApp calls it last, so every command's output is checked.
bool FlushStandardOutput();

// Parses the arguments, runs the chosen command and turns every failure into its message on
// standard error and the exit status. `cps bogus` is "unknown command bogus" with the list.
int RunApp(CLI::App& app, int argc, const char* const* argv);

// The version of the tool, from the build ("cps 1.2.0").
std::string VersionText();

} // namespace cps::cli
