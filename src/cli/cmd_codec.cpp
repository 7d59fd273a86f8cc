// `cps encode` and `cps decode`: one input file (or standard input) through a registered coder
// into one output file (or standard output).
//
// Encoding writes a framed file (framed_codec.h) unless --raw asks for the coder's bare stream.
// Decoding tells the two apart by the first bytes: a framed file decodes with the coder it
// names and is verified before anything is committed; a bare stream needs -c.
//
// The order of the checks is what a user sees: usage errors first (exit 2, nothing touched),
// then the input is opened, then the output is prepared (an existing target without -f, the
// input itself, an unwritable folder: exit 1 before any coding), and only a complete result
// is renamed into place.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "cli/framed_codec.h"
#include "cli/i18n.h"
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

struct TCodecArguments {
    std::string Coder = kDefaultCoder;
    std::string Input;
    std::string Output;
    bool Force = false;
    bool Verbose = false;
    bool Raw = false;
    bool NoName = false;
    bool Name = false;
    const CLI::Option* CoderOption = nullptr; // to tell a -c given from the default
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
    const bool coderGiven = args.CoderOption && args.CoderOption->count() > 0;
    std::string output = args.Output;
    if (output.empty() && !args.Name) {
        output = encoding ? DefaultEncodedName(args.Input) : DefaultDecodedName(args.Input);
    }
    TInputSource in(args.Input);
    TInputKind kind = TInputKind::Bare;
    TFrameHeader stored;
    if (!encoding) {
        kind = SniffInput(in);
        if (kind == TInputKind::Framed) {
            stored = PeekFrameHeader(in);
        } else if (!coderGiven) {
            throw TCommandError(args.Input + ": " +
                                (kind == TInputKind::Bare ? BareStreamReason(registry.CoderNames())
                                 : kind == TInputKind::Empty
                                     ? std::string(Tr("empty, nothing to decode"))
                                     : std::string(Tr("not a file written by cps encode"))));
        }
    }
    if (output.empty() && args.Name && kind == TInputKind::Framed && stored.HasName &&
        !in.IsStandardInput()) {
        const std::size_t slash = args.Input.find_last_of('/');
        output = (slash == std::string::npos ? "" : args.Input.substr(0, slash + 1)) + stored.Name;
    }
    if (output.empty()) output = DefaultDecodedName(args.Input);

    if (encoding && output == kStdName && !args.Force && ::isatty(1)) {
        throw TCommandError("encoded data is not written to a terminal; use -o FILE, or -f");
    }
    TOutputSink out(output, args.Force, &in);

    const auto start = std::chrono::steady_clock::now();
    const TStreamingCoder& streaming = encoding ? coder->EncodeStreaming : coder->DecodeStreaming;
    if (encoding && !args.Raw) {
        EncodeFramed(in, out, coder->Name, args.NoName);
    } else if (kind == TInputKind::Framed) {
        TFramedDecodeOptions options;
        if (coderGiven) options.RequiredCoder = coder->Name;
        options.RestoreTime = !args.NoName;
        DecodeFramed(in, out, options);
    } else {
        if (in.HasFileStatus()) out.SetFileMode(in.FileMode());
        if (streaming) {
            streaming(in, out);
        } else {
            TBitStream source;
            TBitStream result;
            source.SetLowBitFirst(true);
            result.SetLowBitFirst(true);
            in.ReadAll(source);
            (encoding ? coder->Encode : coder->Decode)(source, result);
            out.Write(result);
        }
    }
    out.Commit();

    if (args.Verbose) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        const std::int64_t inBytes = in.BytesRead();
        const std::int64_t outBytes = out.BytesWritten();
        std::cerr << args.Input << " -> " << output << ": " << inBytes << " -> " << outBytes
                  << " bytes ("
                  << (encoding ? RatioText(outBytes, inBytes) : RatioText(inBytes, outBytes))
                  << " %), " << coder->Name << ", " << ms << " ms\n";
    }
}

void AddCodecCommand(CLI::App& app, const TCoderRegistry& registry, TDirection direction) {
    const bool encoding = direction == TDirection::Encode;
    auto args = std::make_shared<TCodecArguments>();
    CLI::App* command = app.add_subcommand(
        encoding ? "encode" : "decode",
        encoding ? "Encode a file with one of the coders"
                 : "Decode a file written by 'cps encode', verifying its size and checksum");

    std::string coders;
    std::string footer = "Coders:\n";
    for (const TCoder& c : registry.Coders()) {
        coders += (coders.empty() ? "" : ", ") + c.Name;
        footer += "  " + c.Name + std::string(c.Name.size() < 14 ? 14 - c.Name.size() : 1, ' ') +
                  c.Summary + "\n";
    }
    CLI::Option* coderOption = command
                                   ->add_option("-c,--coder", args->Coder,
                                                encoding ? "The coder: " + coders
                                                         : "The coder of a bare stream (" + coders +
                                                               "); a framed file names its own")
                                   ->check(CLI::IsMember(registry.CoderNames()));
    args->CoderOption = coderOption;
    if (encoding) {
        coderOption->capture_default_str();
        command->add_flag("--raw", args->Raw,
                          "Write the coder's bare stream (the window's .enc bytes): no frame, "
                          "so no coder name, size or checksum");
        command->add_flag("-n,--no-name", args->NoName,
                          "Do not store the input's name and last-write time");
    } else {
        command->add_flag("-n,--no-name", args->NoName,
                          "Do not give the output the stored last-write time");
        command->add_flag("-N,--name", args->Name,
                          "Name the output as the stored name, beside the input (without -o)");
    }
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
            if (option != group->get_help_ptr()) added.push_back(option);
        }
        if (added.empty()) {
            command->remove_subcommand(group); // nothing for this direction: no empty heading
            continue;
        }
        args->SetOptions.emplace_back(set.Name, std::move(added));
    }
    command->footer(footer);
    command->callback([&registry, direction, args] { RunCodec(registry, direction, *args); });
}

} // namespace

void AddCodecCommands(CLI::App& app, const TCoderRegistry& registry) {
    AddCodecCommand(app, registry, TDirection::Encode);
    AddCodecCommand(app, registry, TDirection::Decode);
}

} // namespace cps::cli
