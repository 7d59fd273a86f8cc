// `cps listing --initial|--optimized FILE`: the Huffman coder's node listing of a file, the
// same text the window shows in its panes (lines ended by CR LF), on standard output.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cps/huffman.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace cps::cli {

namespace {

struct TListingArguments {
    bool Initial = false;
    bool Optimized = false;
    std::string Input;
};

void RunListing(const TListingArguments& args) {
    TInputSource in(args.Input);
    TOutputSink out(kStdName, false, nullptr);
    // Configured as the window's coder: listings on, stored fallback allowed.
    THuffman huffman;
    huffman.SetMakeNodeList(true);
    huffman.SetAllowStore(true);
    in.ReadAll(huffman.InStream());
    huffman.Encode();
    const std::string& text =
        args.Initial ? huffman.InitialNodeList() : huffman.OptimizedNodeList();
    out.Write(text.data(), static_cast<std::int64_t>(text.size()));
    out.Commit();
}

} // namespace

void AddListingCommand(CLI::App& app) {
    auto args = std::make_shared<TListingArguments>();
    CLI::App* command = app.add_subcommand(
        "listing",
        Tr("Print the Huffman node table of a file as the window lists it (CR LF lines)"));
    CLI::Option_group* which = command->add_option_group("listing", Tr("Which listing to print"));
    which->add_flag("--initial", args->Initial,
                    Tr("The tree as first built: depths up to 32 bits, prefix patterns"));
    which->add_flag("--optimized", args->Optimized,
                    Tr("After the 16-bit limit: code lengths and suffix patterns in code order"));
    which->require_option(1);
    command->add_option("FILE", args->Input, Tr("The file to list, - for standard input"))
        ->required();
    command->callback([args] { RunListing(*args); });
}

} // namespace cps::cli
