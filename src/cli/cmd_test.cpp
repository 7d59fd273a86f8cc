// `cps test FILE...`: decodes each file in memory, writing nothing, and verifies every frame's
// size and checksums. One line per file: "FILE: OK ..." on standard output, or the reason on
// standard error; the run ends with status 1 when any file failed.
//
// A bare stream has nothing to verify against. With -c CODER it is decoded with that coder,
// which shows only that it decodes; without -c it fails with the bare-stream message.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "cli/framed_codec.h"
#include "cli/i18n.h"
#include "cli/io_adapters.h"
#include "cli/messages.h"
#include "cps/block_coder.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace cps::cli {

namespace {

struct TTestArguments {
    std::vector<std::string> Inputs;
    std::string Coder;
};

void TestFramed(TInputSource& in) {
    TCompress settings;
    ConfigureCompress(settings, TDirection::Decode);
    TInputBytes source(in);
    TNullSink sink;
    std::vector<TFrameInfo> frames;
    try {
        frames = DecodeFrames(source, sink, settings.Threads());
    } catch (const EFrameError& e) {
        RaiseFileError(FrameErrorMessage(in.Path(), e));
    }
    std::uint64_t size = 0;
    for (const TFrameInfo& f : frames) size += f.Trailer.Size;
    const std::string counts =
        frames.size() == 1
            ? Format(Tr("%s bytes"), std::to_string(size).c_str())
            : Format(Tr("%s frames, %s bytes"), std::to_string(frames.size()).c_str(),
                     std::to_string(size).c_str());
    std::printf(
        "%s\n",
        FileMessage(Tr("%s: OK (%s, size and CRC-32 verified)"), in.Path(), counts).c_str());
}

void TestBare(TInputSource& in, const TCoder& coder) {
    TOutputSink nowhere("/dev/null", true, &in);
    if (coder.DecodeStreaming) {
        coder.DecodeStreaming(in, nowhere);
    } else {
        TBitStream source;
        TBitStream result;
        in.ReadAll(source);
        coder.Decode(source, result);
    }
    std::printf("%s\n",
                FileMessage(Tr("%s: decodes with %s (a bare stream: no checksum to verify)"),
                            in.Path(), coder.Name)
                    .c_str());
}

void TestFile(const std::string& path, const TCoder* coder) {
    TInputSource in(path);
    const TInputKind kind = SniffInput(in);
    if (kind == TInputKind::Framed) {
        if (coder) {
            const TFrameHeader h = PeekFrameHeader(in);
            if (coder->Name != FrameCoderName(h.Coder)) {
                RaiseFileError(FileMessage(Tr("%s: a framed file of the coder %s, not the one "
                                              "-c gives"),
                                           path, FrameCoderName(h.Coder)));
            }
        }
        TestFramed(in);
    } else if (coder) {
        TestBare(in, *coder);
    } else {
        RaiseFileError(NotFramedMessage(path, kind));
    }
}

void RunTest(const TCoderRegistry& registry, const TTestArguments& args) {
    const TCoder* coder = args.Coder.empty() ? nullptr : registry.FindCoder(args.Coder);
    int status = kExitOk;
    for (const std::string& input : args.Inputs) {
        status = std::max(status, RunForFile(input, [&] { TestFile(input, coder); }));
        if (!FlushStandardOutput()) break;
    }
    SetExitStatus(status);
}

} // namespace

void AddTestCommand(CLI::App& app, const TCoderRegistry& registry) {
    auto args = std::make_shared<TTestArguments>();
    CLI::App* command = app.add_subcommand(
        "test", Tr("Decode encoded files in memory and verify their size and checksum"));
    command->add_option("FILE", args->Inputs, Tr("The encoded files, - for standard input"))
        ->required();
    command
        ->add_option("-c,--coder", args->Coder,
                     Tr("Decode bare streams with this coder (framed files name their own)"))
        ->check(OneOf(registry.CoderNames()));
    command->footer(Tr("Exit status: 0 every file verified; 1 a file failed (each named on "
                       "standard error); 2 wrong usage."));
    command->callback([&registry, args] { RunTest(registry, *args); });
}

} // namespace cps::cli
