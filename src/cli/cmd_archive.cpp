// `cps archive`: the .cps archiver (create, extract, list, test). Not built yet: the command is
// registered hidden and says so, so that the tool links and scripts get a clear answer.
#include "cli/cli_common.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

namespace cps::cli {

void AddArchiveCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "archive", "the .cps archiver (create, extract, list, test) (not available yet)");
    command->group(""); // hidden from the help until it exists
    command->allow_extras();
    command->callback([] { throw TCommandError("the archive command is not available yet"); });
}

} // namespace cps::cli
