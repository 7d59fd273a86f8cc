// -q and -v on every command (see verbosity_options.h).
#include "cli/verbosity_options.h"

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/tool_errors.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace cps::cli {

namespace {

struct TVerbosityFlags {
    bool Quiet = false;
    bool Verbose = false;
};

// Option groups are subcommands with an empty name, so they don't count as commands here.
bool HasCommands(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_name().empty()) return true;
    }
    return false;
}

void AddTo(CLI::App& command) {
    // Either spelling of quiet leaves the command as it is, without adding -v either.
    if (command.get_option_no_throw("-q") || command.get_option_no_throw("--quiet")) return;
    // The parser writes to these fields by reference long after AddTo has returned; the callback's
    // copy of the pointer keeps them alive.
    auto flags = std::make_shared<TVerbosityFlags>();
    command.add_flag("-q,--quiet", flags->Quiet, Tr("Print errors only, no notes"));
    command.add_flag("-v,--verbose", flags->Verbose, Tr("Print more about what is done"));
    // Runs once the command's arguments are parsed, so the order of -q and -v does not matter. The
    // exception reaches RunCommand, which prints the usage.
    command.parse_complete_callback([flags] {
        if (flags->Quiet && flags->Verbose)
            throw TUsageError(Tr("-q and -v contradict each other"));
        // With neither flag the verbosity stays as it was.
        if (flags->Quiet || flags->Verbose) SetVerbosity(flags->Quiet ? -1 : 1);
    });
}

} // namespace

void AddVerbosityOptions(CLI::App& app) {
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name().empty()) continue; // an option group
        if (HasCommands(*sub)) {
            AddVerbosityOptions(*sub);
        } else {
            AddTo(*sub);
        }
    }
}

} // namespace cps::cli
