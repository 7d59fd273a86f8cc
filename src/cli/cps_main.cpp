// The cps tool: encode and decode files with the coders, print node listings, and (as their
// commands land) LZ77 reports, .cps archives and the console demonstration.
//
// Exit statuses: 0 success; 1 a data or file error, its message on standard error exactly as the
// library words it; 2 wrong usage, with a usage text.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    using namespace cps::cli;
    CLI::App app{"cps: lossless compression with a static Huffman coder, an LZ77 sliding "
                 "dictionary coder and a block coder combining them.\n"
                 "Run 'cps COMMAND --help' for the options of a command.",
                 "cps"};
    InstallHelpFormatter(app);
    app.require_subcommand(1);

    TCoderRegistry registry;
    RegisterCoders(registry);
    AddCodecCommands(app, registry);
    AddListingCommand(app);
    AddReportCommand(app);
    AddArchiveCommand(app);
    AddDemoCommand(app);
    return RunApp(app, argc, argv);
}
