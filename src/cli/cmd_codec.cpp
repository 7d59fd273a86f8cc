// `cps encode` and `cps decode`: one input file (or standard input) through a registered coder
// into one output file (or standard output).
//
// The order of the checks is what a user sees: usage errors first (exit 2, nothing touched),
// then the input is opened, then the output is prepared (an existing target without -f, the
// input itself, an unwritable folder: exit 1 before any coding), and only a complete result
// is renamed into place.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "frame/run_texts.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <utility>

namespace cps::cli {

namespace {

// Parsed values of one subcommand. CLI11 writes into these fields through references, so the
// object has to stay at one address until the callback has run. SetOptions only borrows its
// pointers; the command's option groups own the options.
struct TCodecArguments {
    std::string Coder = kDefaultCoder;
    std::string Input;
    std::string Output;
    bool Force = false;
    bool Verbose = false;
    // The options each option set added, by set name.
    std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> SetOptions;
};

bool ReadsOptionSet(const TCoder& coder, const std::string& set) {
    for (const std::string& s : coder.OptionSets) {
        if (s == set) return true;
    }
    return false;
}

void RunCodec(const TCoderRegistry& registry, TDirection direction, const TCodecArguments& args) {
    const TCoder* coder = registry.FindCoder(args.Coder);
    if (!coder) throw TUsageError("unknown coder " + args.Coder);
    // An option of a set the coder does not read is refused instead of silently ignored. count()
    // is the number of times it was given, so defaults pass: `-c lz77+huffman --threads 4` fails
    // because that coder lists only "huffman" and "lz77", while `-c compress` accepts it.
    for (const auto& [set, options] : args.SetOptions) {
        if (ReadsOptionSet(*coder, set)) continue;
        for (const CLI::Option* option : options) {
            if (option->count() > 0) {
                throw TUsageError(option->get_name() + " does not apply to the coder " +
                                  coder->Name);
            }
        }
    }
    const bool encoding = direction == TDirection::Encode;
    std::string output = args.Output;
    if (output.empty()) {
        output = encoding ? DefaultEncodedName(args.Input) : DefaultDecodedName(args.Input);
    }

    TInputSource in(args.Input);
    // Only descriptor 1 and only encoding are checked, so decoded text may go to a terminal. The
    // test precedes the sink, so no output has been prepared when it throws.
    if (encoding && output == kStdName && !args.Force && ::isatty(1)) {
        throw TCommandError("encoded data is not written to a terminal; use -o FILE, or -f");
    }
    // The sink gets the input's address to recognise a target that is the input itself. Being
    // declared after `in`, it is also destroyed first.
    TOutputSink out(output, args.Force, &in);

    const auto start = std::chrono::steady_clock::now();
    // A coder that sets no streaming function tests false here and takes the in-memory path:
    // "compress" streams, the chained coders do not.
    const TStreamingCoder& streaming = encoding ? coder->EncodeStreaming : coder->DecodeStreaming;
    if (streaming) {
        streaming(in, out);
    } else {
        // The whole input and the whole result are held in memory. The coder may swap the contents
        // out of `source`, as the chained ones do, so it must not be read after the call.
        TBitStream source;
        TBitStream result;
        source.SetLowBitFirst(true);
        result.SetLowBitFirst(true);
        in.ReadAll(source);
        (encoding ? coder->Encode : coder->Decode)(source, result);
        out.Write(result);
    }
    // An exception from reading, coding or writing skips this call, so a partial result is never
    // committed.
    out.Commit();

    if (args.Verbose) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        const std::int64_t inBytes = in.BytesRead();
        const std::int64_t outBytes = out.BytesWritten();
        // Goes to standard error because standard output may carry the data. The ratio is encoded
        // size against decoded size both ways: 1000 -> 400 encoding and 400 -> 1000 decoding both
        // call RatioText(400, 1000).
        std::cerr << args.Input << " -> " << output << ": " << inBytes << " -> " << outBytes
                  << " bytes ("
                  << (encoding ? RatioText(outBytes, inBytes) : RatioText(inBytes, outBytes))
                  << " %), " << coder->Name << ", " << ms << " ms\n";
    }
}

void AddCodecCommand(CLI::App& app, const TCoderRegistry& registry, TDirection direction) {
    const bool encoding = direction == TDirection::Encode;
    // Shared with the callback below, whose copy keeps the bound fields alive after this function
    // returns.
    auto args = std::make_shared<TCodecArguments>();
    CLI::App* command =
        app.add_subcommand(encoding ? "encode" : "decode",
                           encoding ? "Encode a file with one of the coders"
                                    : "Decode a file written by 'cps encode' with the same coder");

    std::string coders;
    std::string footer = "Coders:\n";
    for (const TCoder& c : registry.Coders()) {
        coders += (coders.empty() ? "" : ", ") + c.Name;
        // Pads names to 14 columns: "compress" (8) gets 6 spaces, and a name of 14 or more gets
        // one. The size test keeps the unsigned subtraction from wrapping.
        footer += "  " + c.Name + std::string(c.Name.size() < 14 ? 14 - c.Name.size() : 1, ' ') +
                  c.Summary + "\n";
    }
    command->add_option("-c,--coder", args->Coder, "The coder: " + coders)
        ->check(CLI::IsMember(registry.CoderNames()))
        ->capture_default_str();
    command
        ->add_option("INPUT", args->Input,
                     encoding ? "The file to encode, - for standard input"
                              : "The encoded file, - for standard input")
        ->required();
    command->add_option("-o,--output", args->Output,
                        encoding ? "The encoded file (default INPUT.enc; - for standard output, "
                                   "the default when INPUT is -)"
                                 : "The decoded file (default INPUT less its .enc; - for standard "
                                   "output, the default when INPUT is -)");
    command->add_flag("-f,--force", args->Force,
                      "Replace an existing output file" +
                          std::string(encoding ? "; write encoded data to a terminal" : ""));
    command->add_flag("-v,--verbose", args->Verbose,
                      "Report sizes, ratio and time on standard error");

    for (const TOptionSet& set : registry.OptionSets()) {
        CLI::Option_group* group = command->add_option_group(set.Name + " options");
        set.AddOptions(*group, direction);
        std::vector<const CLI::Option*> added;
        for (const CLI::Option* option : group->get_options()) {
            // A help flag of the group is not a coder option; counting it would keep an otherwise
            // empty group alive.
            if (option != group->get_help_ptr()) added.push_back(option);
        }
        if (added.empty()) {
            command->remove_subcommand(group); // nothing for this direction: no empty heading
            continue;
        }
        args->SetOptions.emplace_back(set.Name, std::move(added));
    }
    command->footer(footer);
    // The registry is captured by reference and must outlive parsing, which is when CLI11 runs the
    // callback.
    command->callback([&registry, direction, args] { RunCodec(registry, direction, *args); });
}

} // namespace

// Coder names and option sets are read while the commands are built, so the registry must be
// filled before this call.
void AddCodecCommands(CLI::App& app, const TCoderRegistry& registry) {
    AddCodecCommand(app, registry, TDirection::Encode);
    AddCodecCommand(app, registry, TDirection::Decode);
}

} // namespace cps::cli
