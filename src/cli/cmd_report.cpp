// `cps report`: the LZ77 distribution reports of one file.
//
//     cps report --lengths|--positions [--all-symbols] [LZ77 options] FILE
//
// FILE (or standard input for "-") is encoded with the LZ77 settings of the options, exactly as
// `cps encode -c lz77` would, and the chosen report of that run is written to standard output as
// the coder makes it: UTF-8, every line ended by CR LF. A run that wrote no match has nothing to
// report: the output is then empty and a note goes to standard error.
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/help_formatter.h"
#include "cli/i18n.h"
#include "cli/lz77_options.h"
#include "cps/slide_dic.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace cps::cli {

namespace {

struct TReportArguments {
    std::string Input;
    bool Lengths = false;
    bool Positions = false;
    bool AllSymbols = false;
};

void RunReport(const TReportArguments& args) {
    if (args.Lengths == args.Positions)
        throw TUsageError(Tr("choose one report: --lengths or --positions"));
    TInputSource in(args.Input);
    TSlideDic coder;
    ConfigureLZ77(coder);
    in.ReadAll(coder.InStream());
    coder.Encode();

    std::string text;
    if (args.Lengths)
        coder.MatchLengthList(args.AllSymbols, text);
    else
        coder.PositionBitsList(args.AllSymbols, text);
    if (text.empty()) {
        PrintNote(AboutFile(Tr("%s: no match was written, nothing to report"), args.Input));
        return;
    }
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (!std::cout) {
        RaiseFileError(AboutFile(Tr("%s: the report could not be written"), kStdName, true));
    }
}

} // namespace

void AddReportCommand(CLI::App& app) {
    auto args = std::make_shared<TReportArguments>();
    CLI::App* command = app.add_subcommand(
        "report", Tr("Encode a file with LZ77 and print the distribution of its match lengths or "
                     "of its distance bit counts, with a Huffman code for it as constant arrays"));
    command->add_flag("--lengths", args->Lengths, Tr("The match lengths (Data = length - 3)"));
    command->add_flag("--positions", args->Positions,
                      Tr("The bit counts of the match distances (Data = bit count - 1)"));
    command->add_flag("--all-symbols", args->AllSymbols,
                      Tr("Give every symbol a code, also those that did not occur"));
    command->add_option("FILE", args->Input, Tr("The file to encode, - for standard input"))
        ->required();
    AddLZ77Options(*command->add_option_group(OptionGroupName("lz77")));
    command->callback([args] { RunReport(*args); });
}

} // namespace cps::cli
