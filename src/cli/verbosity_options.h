// -q and -v on every command of the tool, as gzip and zstd take them everywhere: -q prints
// errors only, -v adds the details a command has to say (encode's per-file summary); both at
// once are a usage error.
#pragma once

namespace CLI {
class App;
} // namespace CLI

namespace cps::cli {

// Gives -q,--quiet and -v,--verbose to every command of `app` that does not have them yet (a
// command with commands of its own passes them on to those). Call once every command is added.
void AddVerbosityOptions(CLI::App& app);

} // namespace cps::cli
