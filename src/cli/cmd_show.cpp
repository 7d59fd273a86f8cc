// `cps show`: what a coder decided on one file, drawn as SVG or summed up as text.
//
//     cps show huffman  [huffman options] FILE [-o OUT.svg]
//     cps show lz77     [lz77 options] [--from N] [--bytes N] FILE [-o OUT.svg]
//     cps show compress [huffman, lz77 and block options] FILE [-o OUT.svg]
//     cps show archive ARCHIVE.cps [-o OUT.svg]
//
// The coder runs with the options `cps encode` gives it, on the whole file, and the views
// (src/views) are made from its own decisions: the Huffman trees and code lengths; the LZ77
// token map of a window of the file, its distributions and its bits-per-byte profile; the block
// coder's strip of kept forms and candidates. With -o the view is written as a self-contained
// SVG file (by the output policy of every command: -f to replace a file, - for standard
// output); without it a short summary goes to standard output. A file the coder refuses gets the
// coder's own message (status 1). The block coder's view streams the file (any size, a few
// blocks in memory); the other two hold it whole, as their coders do. The archive's view reads
// its headers only, passing over the entries' data; an archive damaged after its last good entry
// is drawn up to there and then reported (status 1).
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/io_adapters.h"
#include "cli/lz77_options.h"
#include "cps/archive_io.h"
#include "cps/block_coder.h"
#include "cps/huffman.h"
#include "cps/name_escape.h"
#include "cps/slide_dic.h"
#include "frame/run_texts.h"
#include "views/archive_view.h"
#include "views/block_view.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"
#include "views/svg_writer.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::cli {

namespace {

enum class TShowKind { Huffman, LZ77, Compress, Archive };

struct TShowArguments {
    std::string Input;
    std::string Output;
    bool Force = false;
    long long From = 0;
    long long Bytes = 2048;
};

void WriteSvg(const TShowArguments& args, TInputSource& in, const std::string& svg) {
    TOutputSink out(args.Output, args.Force, &in);
    out.Write(svg.data(), static_cast<std::int64_t>(svg.size()));
    out.Commit();
}

views::TSvgOptions SvgOptions(const TShowArguments& args) {
    views::TSvgOptions options;
    const std::size_t slash = args.Input.find_last_of('/');
    options.FileName = args.Input == kStdName
                           ? std::string(kStdName)
                           : args.Input.substr(slash == std::string::npos ? 0 : slash + 1);
    return options;
}

void Print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

void ShowHuffman(const TShowArguments& args) {
    TInputSource in(args.Input);
    TBitStream data;
    data.SetLowBitFirst(true);
    in.ReadAll(data);
    THuffman settings;
    ConfigureHuffman(settings);
    const views::THuffmanView view = views::MakeHuffmanView(data, settings);
    if (!args.Output.empty()) return WriteSvg(args, in, views::HuffmanSvg(view, SvgOptions(args)));

    const std::string name = ShownName(args.Input);
    Print(Format(Tr("%s: %lld bytes, %d distinct byte values"), name.c_str(),
                 static_cast<long long>(view.InputBytes), view.Symbols));
    Print(Format(Tr("entropy %.4f bits/byte, average code length %.4f bits/byte"), view.Entropy,
                 view.AverageLength));
    if (view.LengthLimited)
        Print(Format(Tr("first tree %d levels deep (%.4f bits/byte), codes limited to 16 bits"),
                     view.FirstTree.Depth, view.FirstAverageLength));
    std::string lengths;
    for (const views::TCodeLengthBar& bar : view.Lengths) {
        if (bar.Symbols == 0) continue;
        lengths += Format(" %d:%d", bar.Length, bar.Symbols);
    }
    if (!lengths.empty()) Print(Format(Tr("symbols by code length:%s"), lengths.c_str()));
    Print(Format(view.Stored ? Tr("written: %lld bytes (%s %%), the stored form")
                             : Tr("written: %lld bytes (%s %%), the coded form"),
                 static_cast<long long>(view.OutputBytes),
                 ShownRatio(view.OutputBytes, view.InputBytes).c_str()));
}

void ShowLZ77(const TShowArguments& args) {
    TInputSource in(args.Input);
    TSlideDic coder;
    ConfigureLZ77(coder);
    in.ReadAll(coder.InStream());
    views::TLZ77ViewOptions options;
    options.WindowFrom = args.From;
    options.WindowBytes = args.Bytes;
    const views::TLZ77View view = views::MakeLZ77View(coder, options);
    if (!args.Output.empty()) return WriteSvg(args, in, views::LZ77Svg(view, SvgOptions(args)));

    const std::string name = ShownName(args.Input);
    Print(Format(view.Stored ? Tr("%s: %lld -> %lld bytes (%s %%), the stored form")
                             : Tr("%s: %lld -> %lld bytes (%s %%), the coded form"),
                 name.c_str(), static_cast<long long>(view.InputBytes),
                 static_cast<long long>(view.OutputBytes),
                 ShownRatio(view.OutputBytes, view.InputBytes).c_str()));
    if (view.Stored) return;
    Print(Format(Tr("tokens: %lld, literals: %lld (%lld bits), matches: %lld covering %lld "
                    "bytes (%lld bits)"),
                 static_cast<long long>(view.Tokens), static_cast<long long>(view.Literals),
                 static_cast<long long>(view.LiteralBits), static_cast<long long>(view.Matches),
                 static_cast<long long>(view.MatchedBytes),
                 static_cast<long long>(view.MatchBits)));
    const double perByte =
        view.InputBytes > 0 ? static_cast<double>(view.TokenBits()) / view.InputBytes : 0.0;
    Print(Format(Tr("token bits: %lld, %.4f bits/byte"), static_cast<long long>(view.TokenBits()),
                 perByte));
}

void ShowCompress(const TShowArguments& args) {
    TInputSource in(args.Input);
    TCompress coder;
    ConfigureCompress(coder, TDirection::Encode);
    TInputBytes source(in);
    const views::TBlockView view = views::MakeBlockView(
        coder, source, in.SizeHint() > 0 ? in.SizeHint() : 0, views::TBlockViewOptions{});
    if (!args.Output.empty()) return WriteSvg(args, in, views::BlockSvg(view, SvgOptions(args)));

    const std::string name = ShownName(args.Input);
    Print(Format(Tr("%s: %lld -> %lld bytes (%s %%) in %lld blocks of %d bytes"), name.c_str(),
                 static_cast<long long>(view.InputBytes), static_cast<long long>(view.OutputBytes),
                 ShownRatio(view.OutputBytes, view.InputBytes).c_str(),
                 static_cast<long long>(view.BlockCount), view.BlockSize));
    for (int f = 0; f < 4; ++f) {
        const auto i = static_cast<std::size_t>(f);
        if (view.BlocksByForm[i] == 0) continue;
        Print(Format(Tr("  %-13s %lld blocks, %lld -> %lld bytes"),
                     views::BlockFormName(static_cast<TBlockForm>(f)),
                     static_cast<long long>(view.BlocksByForm[i]),
                     static_cast<long long>(view.InputByForm[i]),
                     static_cast<long long>(view.OutputByForm[i])));
    }
}

// An entry's name (UTF-8 already, "\" between its parts, as the archive has it) for the
// terminal: each part escaped by the tool's one routine for names (name_escape.h).
std::string TerminalText(const std::string& name) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t separator = name.find('\\', at);
        out += EscapedName(name.substr(at, separator - at));
        if (separator == std::string::npos) return out;
        out += '\\';
        at = separator + 1;
    }
}

void ShowArchive(const TShowArguments& args) {
    TInputSource in(args.Input); // the checks of every input, and the output's identity
    struct stat st {};
    const int fd =
        in.IsStandardInput() ? 0 : OpenForReading(args.Input, false, Tr("not a regular file"), st);
    struct TClose {
        int Fd;
        ~TClose() {
            if (Fd > 0) ::close(Fd);
        }
    } close{fd};
    TArchiveReader reader(fd, ShownName(args.Input));
    const views::TArchiveView view = views::MakeArchiveView(reader);
    const std::string name = ShownName(args.Input);
    if (view.Entries.empty() && reader.Error() != TScanError::kNone) {
        RaiseFileError(
            Format(Tr("%s: not a .cps archive, or damaged: no entry header at offset %s"),
                   name.c_str(), std::to_string(reader.HeaderOffset()).c_str()));
    }
    if (!args.Output.empty()) {
        WriteSvg(args, in, views::ArchiveSvg(view, SvgOptions(args)));
    } else {
        Print(Format(Tr("%s: %lld files, %lld folders; %lld bytes stored in %lld (%s %%)"),
                     name.c_str(), static_cast<long long>(view.Files),
                     static_cast<long long>(view.Folders), static_cast<long long>(view.TotalSize),
                     static_cast<long long>(view.TotalData),
                     ShownRatio(view.TotalData, view.TotalSize).c_str()));
        for (const views::TArchiveEntryView& e : view.Entries) {
            if (e.Folder)
                Print(Format(Tr("  %s\\ (folder)"), TerminalText(e.Name).c_str()));
            else
                Print(Format(Tr("  %s: %lld -> %lld bytes (%s %%)"), TerminalText(e.Name).c_str(),
                             static_cast<long long>(e.FileSize), static_cast<long long>(e.DataSize),
                             ShownRatio(e.DataSize, e.FileSize).c_str()));
        }
    }
    if (view.Damaged) {
        RaiseFileError(Format(Tr("%s: damaged archive: the walk stops at offset %s, after %lld "
                                 "entries"),
                              name.c_str(), std::to_string(reader.HeaderOffset()).c_str(),
                              static_cast<long long>(view.Entries.size())));
    }
}

void RunShow(TShowKind kind, const TShowArguments& args) {
    const int status = RunForFile(args.Input, [&] {
        switch (kind) {
        case TShowKind::Huffman:
            return ShowHuffman(args);
        case TShowKind::LZ77:
            return ShowLZ77(args);
        case TShowKind::Compress:
            return ShowCompress(args);
        case TShowKind::Archive:
            return ShowArchive(args);
        }
    });
    if (std::fflush(stdout) != 0 && status == kExitOk) RaiseWriteError(kStdName, errno);
    SetExitStatus(status);
}

void AddOptionSets(CLI::App& command, const TCoderRegistry& registry,
                   std::initializer_list<const char*> sets) {
    for (const char* name : sets) {
        for (const TOptionSet& set : registry.OptionSets()) {
            if (set.Name != name) continue;
            set.AddOptions(*command.add_option_group(OptionGroupName(set.Name)),
                           TDirection::Encode);
        }
    }
}

void AddShowKind(CLI::App& show, const TCoderRegistry& registry, TShowKind kind, const char* name,
                 const char* summary, std::initializer_list<const char*> sets) {
    auto args = std::make_shared<TShowArguments>();
    CLI::App* command = show.add_subcommand(name, summary);
    command->add_option("FILE", args->Input, Tr("The file to show, - for standard input"))
        ->required();
    command->add_option("-o,--output", args->Output,
                        Tr("Write the view as an SVG file (- for standard output) instead of "
                           "the summary"));
    command->add_flag("-f,--force", args->Force, Tr("Replace an existing output file"));
    if (kind == TShowKind::LZ77) {
        command
            ->add_option("--from", args->From,
                         Tr("The token map starts at the token covering this byte"))
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
        command->add_option("--bytes", args->Bytes, Tr("The bytes the token map covers (64 to a row)"))
            ->check(RangeOf(1, 65536))
            ->capture_default_str();
    }
    AddOptionSets(*command, registry, sets);
    command->callback([kind, args] { RunShow(kind, *args); });
}

} // namespace

void AddShowCommand(CLI::App& app, const TCoderRegistry& registry) {
    CLI::App* show = app.add_subcommand(
        "show", Tr("Draw what a coder decided on a file as SVG: the Huffman trees, the LZ77 "
                   "parse, the blocks of the combined coder, an archive's entries"));
    show->require_subcommand(1);
    AddShowKind(*show, registry, TShowKind::Huffman, "huffman",
                Tr("The Huffman trees (as built and after the 16-bit limit) and code lengths"),
                {"huffman"});
    AddShowKind(*show, registry, TShowKind::LZ77, "lz77",
                Tr("The LZ77 token map of a window, the distributions and the bits-per-byte "
                   "profile"),
                {"lz77"});
    AddShowKind(*show, registry, TShowKind::Compress, "compress",
                Tr("The blocks of the combined coder: kept forms and candidates' sizes"),
                {"huffman", "lz77", "block"});
    AddShowKind(*show, registry, TShowKind::Archive, "archive",
                Tr("The entries of a .cps archive with their sizes and ratios"), {});
}

} // namespace cps::cli
