// `cps encode` and `cps decode`: files (or standard input) through a registered coder, each
// into its own output (or all to standard output).
//
//   cps encode [options] [FILE...]     FILE -> FILE.enc
//   cps decode [options] [FILE...]     FILE.enc -> FILE
//
// Without FILE, standard input is read when it is not a terminal (as gzip and zstd do), and the
// result goes to standard output. Each file is handled on its own: a failure is reported with
// the file's name and the next file goes on; the run ends with the worst status. -r walks
// folders (encode takes every regular file not already ending in .enc, decode every .enc file).
// Inputs are kept unless --rm, which removes one only after its output was committed as a
// regular file and shown to decode back to it (encode) or decoded without error (decode).
//
// Encoding writes a framed file (framed_codec.h) unless --raw asks for the coder's bare stream.
// Decoding tells the two apart by the first bytes: a framed file decodes with the coder it
// names and is verified before anything is committed; a bare stream needs -c.
//
// The order of the checks is what a user sees: usage errors first (exit 2, nothing touched),
// then per file the input is opened, then the output is prepared (see the output policy in
// output_sink.h), and only a complete result is renamed into place.
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/commands.h"
#include "cli/framed_codec.h"
#include "cli/i18n.h"
#include "cli/progress_line.h"
#include "cps/errors.h"
#include "frame/run_texts.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cps::cli {

namespace {

namespace fs = std::filesystem;

struct TCodecArguments {
    std::string Coder = kDefaultCoder;
    std::vector<std::string> Inputs;
    std::string Output;
    bool Force = false;
    bool Verbose = false;
    bool Quiet = false;
    bool Keep = false;
    bool Remove = false;
    bool Recursive = false;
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

// Runs the coder in one direction from `in` to `out` (not committed).
void RunCoder(const TCoder& coder, TDirection direction, TInputSource& in, TOutputSink& out) {
    const bool encoding = direction == TDirection::Encode;
    const TStreamingCoder& streaming = encoding ? coder.EncodeStreaming : coder.DecodeStreaming;
    if (streaming) {
        streaming(in, out);
        return;
    }
    TBitStream source;
    TBitStream result;
    source.SetLowBitFirst(true);
    result.SetLowBitFirst(true);
    in.ReadAll(source);
    (encoding ? coder.Encode : coder.Decode)(source, result);
    out.Write(result);
}

// Decodes the committed `encoded` file and compares it with the input file, before --rm
// removes the input.
void VerifyEncoded(const TCoder& coder, bool framed, const std::string& input,
                   const std::string& encoded) {
    TInputSource written(encoded);
    TInputSource original(input);
    TOutputSink compare(original);
    if (framed) {
        TFramedDecodeOptions options;
        options.RequiredCoder = coder.Name;
        DecodeFramed(written, compare, options);
    } else {
        RunCoder(coder, TDirection::Decode, written, compare);
    }
    compare.Commit();
}

std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

class TCodecRun {
public:
    TCodecRun(const TCoder& coder, TDirection direction, const TCodecArguments& args)
        : coder_(coder), direction_(direction), args_(args),
          encoding_(direction == TDirection::Encode),
          coderGiven_(args.CoderOption && args.CoderOption->count() > 0) {}

    // One input named on the command line (or "-"); returns its status.
    int Input(const std::string& path) {
        if (path != kStdName) {
            struct stat st;
            // As gzip, zstd and xz: a link named as input is left alone unless -f (the links
            // of /dev and /proc, /dev/stdin say, are the system's way to name a stream).
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !args_.Force &&
                SystemFolderOf(path).empty()) {
                PrintNote(AboutFile(Tr("%s: is a symbolic link; left alone (use -f to follow it)"),
                                    path));
                return kExitFailure;
            }
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Folder(path);
        }
        return RunForFile(path, [&] { File(path, args_.Output); });
    }

private:
    int Folder(const std::string& path) {
        if (!args_.Recursive) {
            PrintError(AboutFile(Tr("%s: is a folder (use -r to handle the files in it)"), path));
            return kExitFailure;
        }
        // The walk lists each folder's entries in name order, so runs are repeatable; links are
        // not followed (as gzip -r), devices and FIFOs are not files to code.
        std::vector<fs::path> files;
        std::error_code ec;
        fs::recursive_directory_iterator it(path, ec), end;
        int status = kExitOk;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::file_status st = it->symlink_status(ec);
            if (ec) break;
            if (fs::is_regular_file(st)) {
                const std::string name = it->path().string();
                // not ours to code
                if (encoding_ ? EndsInEncodedExtension(name) : !HasEncodedExtension(name)) continue;
                files.push_back(it->path());
            } else if (!fs::is_directory(st)) {
                PrintNote(AboutFile(Tr("%s: not a regular file; left alone"), it->path().string()));
            }
        }
        if (ec) {
            PrintError(FileMessage(Tr("%s: cannot read the folder: %s"), path, ec.message()));
            status = kExitFailure;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            const std::string name = file.string();
            status = std::max(status, RunForFile(name, [&] { File(name, args_.Output); }));
        }
        return status;
    }

    void File(const std::string& input, std::string output) {
        const bool derived = output.empty();
        // With -N the name comes from the frame, once the input is open.
        const bool storedName = derived && !encoding_ && args_.Name && input != kStdName;
        if (derived && !storedName) {
            if (encoding_ && EndsInEncodedExtension(input) && !args_.Force) {
                RaiseFileError(
                    AboutFile(Tr("%s: already ends in .enc; use -f to encode it again"), input));
            }
            output = encoding_ ? DefaultEncodedName(input) : DefaultDecodedName(input);
            if (output != kStdName) RefuseSystemFolder(output);
        }

        TInputSource in(input, args_.Force);
        if (!encoding_ && in.IsTerminal()) {
            RaiseFileError(AboutFile(Tr("%s: encoded data is not read from a terminal"), input));
        }
        // A whole-stream coder holds all of its input and takes less than 2^30 bytes: a file
        // known to be longer is refused before a byte of it is read.
        if (encoding_ && !coder_.EncodeStreaming && in.BytesExpected() > kMaxDataBytes) {
            RaiseFileError(Format(Tr("%s: %lld bytes, too long for the coder %s, which takes "
                                     "less than %lld bytes; use -c compress, which takes any "
                                     "length"),
                                  ShownName(input).c_str(),
                                  static_cast<long long>(in.BytesExpected()), coder_.Name.c_str(),
                                  static_cast<long long>(kMaxDataBytes + 1)));
        }
        TInputKind kind = TInputKind::Bare;
        if (!encoding_) {
            kind = SniffInput(in);
            TFrameHeader stored;
            if (kind == TInputKind::Framed) {
                stored = PeekFrameHeader(in);
                if (coderGiven_ && coder_.Name != FrameCoderName(stored.Coder)) {
                    // About this file only: the next input may be of the coder given.
                    RaiseFileError(Format(Tr("%s: is a framed file of the coder %s, not %s; "
                                             "leave out -c, or give -c %s"),
                                          ShownName(input).c_str(), FrameCoderName(stored.Coder),
                                          coder_.Name.c_str(), FrameCoderName(stored.Coder)));
                }
            } else if (!coderGiven_) {
                RaiseFileError(NotFramedMessage(input, kind));
            } else if (!coder_.DecodeStreaming && in.BytesExpected() > kLongestWholeStream) {
                // No stream of a whole-stream coder is that long: refused unread, as above.
                RaiseFileError(Format(Tr("%s: %lld bytes, longer than any stream of the coder %s"),
                                      ShownName(input).c_str(),
                                      static_cast<long long>(in.BytesExpected()),
                                      coder_.Name.c_str()));
            }
            if (storedName) {
                output = kind == TInputKind::Framed && stored.HasName
                             ? FolderPart(input) + stored.Name
                             : DefaultDecodedName(input);
                RefuseSystemFolder(output);
            }
        }
        TOutputSink out(output, args_.Force, &in);
        if (encoding_ && out.IsTerminal() && !args_.Force) {
            RaiseFileError(
                AboutFile(Tr("%s: encoded data is not written to a terminal; use -o FILE, or -f"),
                          output, true));
        }

        // As gzip: the output keeps the input's owner and group where it may, and an encoded
        // file its input's last-write time (a decoded one gets the stored time below).
        if (in.HasFileStatus() && !in.IsStandardInput()) {
            out.SetFileOwner(in.FileOwner(), in.FileGroup());
            if (encoding_) out.SetFileTime(in.FileTimeSeconds(), in.FileTimeNanoseconds());
        }
        const auto start = std::chrono::steady_clock::now();
        {
            TProgressLine progress(ShownName(input), in.BytesExpected(), encoding_);
            if (encoding_ && !args_.Raw) {
                EncodeFramed(in, out, coder_.Name, args_.NoName);
            } else if (kind == TInputKind::Framed) {
                TFramedDecodeOptions options;
                if (coderGiven_) options.RequiredCoder = coder_.Name;
                options.RestoreTime = !args_.NoName;
                DecodeFramed(in, out, options);
            } else {
                if (in.HasFileStatus()) out.SetFileMode(in.FileMode());
                RunCoder(coder_, direction_, in, out);
            }
        }
        if (encoding_) RefuseChanged(in);
        out.Commit();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        Summary(in, out, elapsed);

        if (args_.Remove) Remove(input, output, out);
    }

    // A file that shrank or grew while it was read was not encoded as it is, before or after:
    // as tar does, the run says so and fails, and (when it can) leaves the output unwritten.
    // Files that give bytes though their size is 0 (those of /proc and /sys) are not judged.
    static void RefuseChanged(const TInputSource& in) {
        if (in.SizeHint() <= 0) return;
        const std::int64_t atOpen = in.BytesExpected();
        const std::int64_t read = in.BytesRead();
        const std::int64_t now = std::max(in.SizeNow() - (in.SizeHint() - atOpen), read);
        if (read < atOpen) {
            RaiseFileError(Format(Tr("%s: the file shrank by %lld bytes while it was read"),
                                  ShownName(in.Path()).c_str(),
                                  static_cast<long long>(atOpen - read)));
        }
        if (now > atOpen) {
            RaiseFileError(Format(Tr("%s: the file grew by %lld bytes while it was read"),
                                  ShownName(in.Path()).c_str(),
                                  static_cast<long long>(now - atOpen)));
        }
    }

    void Remove(const std::string& input, const std::string& output, const TOutputSink& out) {
        if (input == kStdName) return;
        if (out.IsDirect()) {
            PrintNote(AboutFile(Tr("%s: kept, since the output is not a file of its own"), input));
            return;
        }
        if (encoding_) VerifyEncoded(coder_, !args_.Raw, input, output);
        if (::unlink(input.c_str()) != 0) {
            RaiseSystemError(Tr("%s: cannot remove: %s"), input, errno);
        }
    }

    void Summary(const TInputSource& in, const TOutputSink& out,
                 std::chrono::steady_clock::duration elapsed) const {
        if (Verbosity() <= 0) return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        const std::int64_t inBytes = in.BytesRead();
        const std::int64_t outBytes = out.BytesWritten();
        const std::string ratio =
            encoding_ ? ShownRatio(outBytes, inBytes) : ShownRatio(inBytes, outBytes);
        PrintDetail(Format(Tr("%s -> %s: %lld -> %lld bytes (%s %%), %s, %s"),
                           ShownName(in.Path()).c_str(), ShownName(out.Path(), true).c_str(),
                           static_cast<long long>(inBytes), static_cast<long long>(outBytes),
                           ratio.c_str(), coder_.Name.c_str(),
                           ElapsedMessage(static_cast<std::uint32_t>(ms)).c_str()));
    }

    const TCoder& coder_;
    TDirection direction_;
    const TCodecArguments& args_;
    bool encoding_;
    bool coderGiven_;
};

void RunCodec(const TCoderRegistry& registry, TDirection direction, TCodecArguments args) {
    const TCoder* coder = registry.FindCoder(args.Coder);
    if (!coder) throw TUsageError(Format(Tr("unknown coder %s"), args.Coder.c_str()));
    for (const auto& [set, options] : args.SetOptions) {
        if (ReadsOptionSet(*coder, set)) continue;
        for (const CLI::Option* option : options) {
            if (option->count() > 0) {
                // -2 .. -9 are left out of the help, and so have no name of their own there.
                const std::string name = option->get_name().empty() && !option->get_snames().empty()
                                             ? "-" + option->get_snames().front()
                                             : option->get_name();
                throw TUsageError(Format(Tr("%s does not apply to the coder %s"), name.c_str(),
                                         coder->Name.c_str()));
            }
        }
    }
    if (args.Keep && args.Remove) throw TUsageError(Tr("-k and --rm contradict each other"));
    if (args.Quiet && args.Verbose) throw TUsageError(Tr("-q and -v contradict each other"));
    SetVerbosity(args.Quiet ? -1 : args.Verbose ? 1 : 0);
    if (!args.Output.empty() && args.Output != kStdName &&
        (args.Inputs.size() > 1 || args.Recursive)) {
        throw TUsageError(Tr("-o names one output: give one input, or -o - to write every "
                             "result to standard output"));
    }
    if (args.Inputs.empty()) {
        if (::isatty(0)) {
            throw TUsageError(direction == TDirection::Encode
                                  ? Tr("no input given and standard input is a terminal; name "
                                       "a file, or - to read the terminal")
                                  : Tr("no input given, and encoded data is not read from a "
                                       "terminal"));
        }
        args.Inputs.push_back(kStdName);
    }

    TCodecRun run(*coder, direction, args);
    int status = kExitOk;
    for (const std::string& input : args.Inputs) status = std::max(status, run.Input(input));
    SetExitStatus(status);
}

void AddCodecCommand(CLI::App& app, const TCoderRegistry& registry, TDirection direction) {
    const bool encoding = direction == TDirection::Encode;
    auto args = std::make_shared<TCodecArguments>();
    CLI::App* command = app.add_subcommand(
        encoding ? "encode" : "decode",
        encoding ? Tr("Encode files with one of the coders")
                 : Tr("Decode files written by 'cps encode', verifying their size and checksum"));

    std::string coders;
    std::string footer = Tr("Coders:");
    footer += "\n";
    for (const TCoder& c : registry.Coders()) {
        coders += (coders.empty() ? "" : ", ") + c.Name;
        footer += "  " + c.Name + std::string(c.Name.size() < 14 ? 14 - c.Name.size() : 1, ' ') +
                  Tr(c.Summary.c_str()) + "\n";
    }
    footer += "\n";
    footer += Tr("Exit status: 0 success; 1 a data or file error (each named on standard "
                 "error); 2 wrong usage.");
    CLI::Option* coderOption =
        command
            ->add_option("-c,--coder", args->Coder,
                         encoding ? Format(Tr("The coder: %s"), coders.c_str())
                                  : Format(Tr("The coder of a bare stream (%s); a framed file "
                                              "names its own"),
                                           coders.c_str()))
            ->check(OneOf(registry.CoderNames()));
    args->CoderOption = coderOption;
    if (encoding) {
        coderOption->capture_default_str();
        command->add_flag("--raw", args->Raw,
                          Tr("Write the coder's bare stream (the window's .enc bytes): no frame, "
                             "so no coder name, size or checksum"));
        command->add_flag("-n,--no-name", args->NoName,
                          Tr("Do not store the input's name and last-write time"));
    } else {
        command->add_flag("-n,--no-name", args->NoName,
                          Tr("Do not give the output the stored last-write time"));
        command->add_flag("-N,--name", args->Name,
                          Tr("Name each output as its frame says, beside the input (unless -o)"));
    }
    command->add_option("FILE", args->Inputs,
                        encoding ? Tr("The files to encode, - for standard input (the default "
                                      "when standard input is not a terminal)")
                                 : Tr("The encoded files, - for standard input (the default "
                                      "when standard input is not a terminal)"));
    command->add_option("-o,--output", args->Output,
                        encoding ? Tr("The encoded file (default FILE.enc; - for standard "
                                      "output, the default for standard input); with several "
                                      "inputs only -")
                                 : Tr("The decoded file (default FILE less its .enc; - for "
                                      "standard output, the default for standard input); with "
                                      "several inputs only -"));
    command->add_flag("-f,--force", args->Force,
                      encoding ? Tr("Replace existing output files and links; encode names "
                                    "already ending in .enc; read devices and FIFOs; write "
                                    "encoded data to a terminal")
                               : Tr("Replace existing output files and links; read devices "
                                    "and FIFOs"));
    command->add_flag("-r,--recursive", args->Recursive,
                      encoding ? Tr("Encode the files in the folders given, and below")
                               : Tr("Decode the .enc files in the folders given, and below"));
    command->add_flag("-k,--keep", args->Keep, Tr("Keep the input files (the default)"));
    command->add_flag("--rm", args->Remove,
                      encoding ? Tr("Remove each input once its output is written and decodes "
                                    "back to it")
                               : Tr("Remove each input once its output is written"));
    command->add_flag("-q,--quiet", args->Quiet, Tr("Print errors only, no notes"));
    command->add_flag("-v,--verbose", args->Verbose,
                      Tr("Report sizes, ratio and time of each file on standard error"));

    for (const TOptionSet& set : registry.OptionSets()) {
        CLI::Option_group* group = command->add_option_group(OptionGroupName(set.Name));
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

void AddEncodeCommand(CLI::App& app, const TCoderRegistry& registry) {
    AddCodecCommand(app, registry, TDirection::Encode);
}

void AddDecodeCommand(CLI::App& app, const TCoderRegistry& registry) {
    AddCodecCommand(app, registry, TDirection::Decode);
}

} // namespace cps::cli
