// `cps list FILE...`: what encoded files hold, without decoding them.
//
// One line per frame (a file of concatenated frames has several): coder, original and encoded
// sizes, ratio, the original's CRC-32, the stored time and name, and the file. The payload is
// read through, not decoded, to reach the trailer; its block headers and its own CRC-32 are
// checked on the way, so a truncated or damaged payload is reported, but a wrong original
// takes `cps test`. A bare stream gets a guess of its coder from its header mode bits, the
// sizes its headers give, and "bare stream, no checksum".
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/display_width.h"
#include "cli/framed_codec.h"
#include "cli/i18n.h"
#include "cli/io_adapters.h"
#include "cli/messages.h"
#include "cps/block_stream.h"
#include "cps/name_escape.h"
#include "frame/run_texts.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace cps::cli {

namespace {

struct TListArguments {
    std::vector<std::string> Inputs;
};

std::string TimeText(const TFrameHeader& h) {
    if (!h.HasTime) return "-";
    const auto t = static_cast<std::time_t>(h.TimeSeconds);
    std::tm local{};
    char text[32];
    if (!::localtime_r(&t, &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return "?";
    }
    return text;
}

std::string Ratio(std::uint64_t encoded, std::uint64_t original) {
    return ShownRatio(static_cast<std::int64_t>(encoded), static_cast<std::int64_t>(original)) +
           "%";
}

// One line of the table; the cells are padded by display width (display_width.h), so the
// Japanese headings and "∞%" stay in their columns.
void PrintRow(const std::string& coder, const std::string& original, const std::string& encoded,
              const std::string& ratio, const std::string& crc, const std::string& time,
              const std::string& name, const std::string& file) {
    const std::string line = PadCell(coder, 13) + " " + PadCell(original, 12, TAlign::Right) + " " +
                             PadCell(encoded, 12, TAlign::Right) + " " +
                             PadCell(ratio, 7, TAlign::Right) + "  " + PadCell(crc, 8) + "  " +
                             PadCell(time, 19) + "  " + name + "  " + file + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void ListFramed(TInputSource& in) {
    TInputBytes source(in);
    TFrameReader reader(source);
    try {
        while (reader.NextFrame()) {
            const TFrameInfo f = reader.FinishFrame();
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", f.Trailer.Crc);
            PrintRow(FrameCoderName(f.Header.Coder), std::to_string(f.Trailer.Size),
                     std::to_string(f.FrameBytes), Ratio(f.FrameBytes, f.Trailer.Size), crc,
                     TimeText(f.Header), f.Header.HasName ? EscapedName(f.Header.Name) : "-",
                     ShownName(in.Path()));
        }
    } catch (const EFrameError& e) {
        RaiseFileError(FrameErrorMessage(in.Path(), e));
    }
}

std::size_t ReadUpTo(TInputSource& in, std::uint8_t* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t n = in.Read(buffer + got, static_cast<std::int64_t>(count - got));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Walks the block headers of a bare stream. A single stream is what the whole-stream coders
// write; several back to back are the block coder's. Stored blocks give their content's size.
void ListBare(TInputSource& in) {
    std::uint64_t streams = 0, encoded = 0, original = 0;
    bool allStored = true, sound = true;
    std::int32_t firstMode = -1;
    std::vector<char> scratch(65536);
    for (;;) {
        // Four bytes give the mode; the mode says how many more fix the length.
        std::uint8_t head[6] = {};
        std::size_t got = ReadUpTo(in, head, 4);
        if (got == 0 && streams > 0) break;
        std::int32_t mode = head[0] & 3;
        if (got == 4 && mode != 3) got += ReadUpTo(in, head + 4, mode == 1 ? 2 : mode == 2 ? 1 : 0);
        const std::int64_t length = got < 4 ? -1 : BlockStreamClaimedLength(head, got, mode);
        if (length < static_cast<std::int64_t>(got)) {
            sound = false;
            break;
        }
        std::int64_t left = length - static_cast<std::int64_t>(got);
        while (left > 0) {
            const std::int64_t n =
                in.Read(scratch.data(),
                        std::min<std::int64_t>(left, static_cast<std::int64_t>(scratch.size())));
            if (n == 0) break;
            left -= n;
        }
        if (left > 0) {
            sound = false;
            break;
        }
        if (streams++ == 0) firstMode = mode;
        encoded += static_cast<std::uint64_t>(length);
        allStored = allStored && mode == 0;
        if (mode == 0) original += static_cast<std::uint64_t>(length) - 4;
    }
    // Neither a frame nor whole streams: nothing to list, and a failure, as for a damaged frame.
    if (!sound)
        RaiseFileError(Format(Tr("%s: not an encoded file, or damaged: no frame, and no stream "
                                 "of these coders"),
                              ShownName(in.Path()).c_str()));
    std::string coder;
    if (streams > 1) {
        coder = "compress";
    } else {
        coder = firstMode == 0 ? Tr("stored") : firstMode == 1 ? "huffman?" : "lz77?";
    }
    const std::uint64_t size = static_cast<std::uint64_t>(in.BytesRead());
    PrintRow(coder, allStored ? std::to_string(original) : "?", std::to_string(size),
             allStored ? Ratio(size, original) : "?", "-", "-", Tr("bare stream, no checksum"),
             ShownName(in.Path()));
}

void ListFile(const std::string& path) {
    TInputSource in(path);
    const TInputKind kind = SniffInput(in);
    if (kind == TInputKind::Empty) RaiseFileError(NotFramedMessage(path, kind));
    if (kind == TInputKind::Framed) {
        ListFramed(in);
    } else {
        ListBare(in);
    }
}

void RunList(const TListArguments& args) {
    PrintRow(Tr("coder"), Tr("original"), Tr("encoded"), Tr("ratio"), Tr("CRC-32"), Tr("modified"),
             Tr("name"), Tr("file"));
    int status = kExitOk;
    for (const std::string& input : args.Inputs) {
        status = std::max(status, RunForFile(input, [&] { ListFile(input); }));
        if (!FlushStandardOutput()) break;
    }
    SetExitStatus(status);
}

} // namespace

void AddListCommand(CLI::App& app) {
    auto args = std::make_shared<TListArguments>();
    CLI::App* command = app.add_subcommand(
        "list", Tr("Show the coder, sizes, ratio, checksum, time and name of encoded files"));
    command->add_option("FILE", args->Inputs, Tr("The encoded files, - for standard input"))
        ->required();
    command->footer(Tr("Coder guesses for bare streams (no frame) end in '?'. Exit status: 0 "
                       "success; 1 a file that could not be read or is damaged; 2 wrong usage."));
    command->callback([args] { RunList(*args); });
}

} // namespace cps::cli
