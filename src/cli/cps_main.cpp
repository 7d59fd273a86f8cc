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
    AddCodecCommands(app, registry);
    AddListCommand(app);
    AddTestCommand(app, registry);
    AddListingCommand(app);
    AddReportCommand(app);
    AddShowCommand(app, registry);
    AddArchiveCommand(app);
    AddDemoCommand(app);
    AddHelpCommand(app);
    AddVerbosityOptions(app);
    TranslateHeadings(app);
    RefuseFlagValues(app);
    return RunApp(app, argc, argv);
}
