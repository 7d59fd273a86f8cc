// `cps demo`: the console round trips of the demonstration. Not built yet: the command is
// registered hidden and says so, so that the tool links and scripts get a clear answer.
#include "cli/cli_common.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

namespace cps::cli {

void AddDemoCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "demo", "the console round trips of the demonstration (not available yet)");
    command->group(""); // hidden from the help until it exists
    command->allow_extras();
    command->callback([] { throw TCommandError("the demo command is not available yet"); });
}

} // namespace cps::cli
