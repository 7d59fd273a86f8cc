// The cps tool: encode and decode files with the coders, print node listings and LZ77 reports,
// build and read .cps archives, and run the window's commands on the console.
//
// Exit statuses: 0 success; 1 a data or file error (a message "cps: FILE: reason" on standard
// error for each); 2 wrong usage, with a usage text. Messages follow the locale's language.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/validators.h"
#include "cli/verbosity_options.h"

#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace cps::cli {

namespace {

// `cps help [COMMAND]`: the version and the help of the tool, or of one command.
void AddHelpCommand(CLI::App& app) {
    auto topic = std::make_shared<std::vector<std::string>>();
    CLI::App* help = app.add_subcommand("help", Tr("Show the version and the help of the tool, "
                                                   "or of one command"));
    help->add_option("COMMAND", *topic, Tr("The command to describe"));
    help->callback([&app, topic] {
        const CLI::App* about = &app;
        std::string parent; // the names above `about`, as its usage line shows them
        for (const std::string& name : *topic) {
            const CLI::App* sub = FindCommand(*about, name);
            if (!sub) {
                throw TUsageError(Format(Tr("unknown command %s (the commands: %s)"), name.c_str(),
                                         CommandList(*about).c_str()));
            }
            parent += (parent.empty() ? "" : " ") + about->get_name();
            about = sub;
        }
        if (about == &app) std::cout << VersionText() << "\n\n";
        // The formatter itself: App::help would describe the command selected on this command
        // line (help) instead of `about`.
        const std::string name =
            parent.empty() ? about->get_name() : parent + " " + about->get_name();
        std::cout << about->get_formatter()->make_help(about, name, CLI::AppFormatMode::Normal);
    });
}

// The tool's commands in the order of its help. A run builds only the command its first word
// names: the options of all commands, each with its translated help, cost more than decoding a
// small file. The help, a missing or unknown command and the top-level options need them all.
struct TCommandEntry {
    const char* Name;
    void (*Add)(CLI::App& app, const TCoderRegistry& registry);
};

constexpr TCommandEntry kCommands[] = {
    {"encode", AddEncodeCommand},
    {"decode", AddDecodeCommand},
    {"list", [](CLI::App& app, const TCoderRegistry&) { AddListCommand(app); }},
    {"test", AddTestCommand},
    {"listing", [](CLI::App& app, const TCoderRegistry&) { AddListingCommand(app); }},
    {"report", [](CLI::App& app, const TCoderRegistry&) { AddReportCommand(app); }},
    {"show", AddShowCommand},
    {"archive", [](CLI::App& app, const TCoderRegistry&) { AddArchiveCommand(app); }},
    {"demo", [](CLI::App& app, const TCoderRegistry&) { AddDemoCommand(app); }},
    {"help", [](CLI::App& app, const TCoderRegistry&) { AddHelpCommand(app); }},
};

// The one command to build for this command line, or null for all of them.
const TCommandEntry* CommandToBuild(int argc, const char* const* argv) {
    if (argc < 2) return nullptr;
    for (const TCommandEntry& command : kCommands) {
        if (std::strcmp(argv[1], command.Name) == 0)
            return std::strcmp(command.Name, "help") == 0 ? nullptr : &command;
    }
    return nullptr;
}

} // namespace

} // namespace cps::cli

int main(int argc, char** argv) {
    using namespace cps::cli;
    InitLocale();
    CLI::App app{std::string(Tr("cps: lossless compression with a static Huffman coder, an LZ77 "
                                "sliding dictionary coder and a block coder combining them.\n"
                                "Run 'cps COMMAND --help' for the options of a command.")),
                 "cps"};
    InstallHelpFormatter(app);
    app.set_help_flag("-h,--help", Tr("Print this help message and exit")); // commands inherit it
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText(), Tr("Print the version and exit"));
    app.footer(Tr("Exit status: 0 success; 1 a data or file error (each named on standard "
                  "error); 2 wrong usage."));

    TCoderRegistry registry;
    RegisterCoders(registry);
    const TCommandEntry* only = CommandToBuild(argc, argv);
    for (const TCommandEntry& command : kCommands) {
        if (!only || &command == only) command.Add(app, registry);
    }
    AddVerbosityOptions(app);
    TranslateHeadings(app);
    RefuseFlagValues(app);
    return RunApp(app, argc, argv);
}
