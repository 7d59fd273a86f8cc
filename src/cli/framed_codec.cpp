// Framed files in the tool: sniffing, encoding, decoding with verification, and the messages.
//
// What the tool stores and restores, as gzip does with its name and time fields:
//   encode  the input's permission bits always (a regular file's; none from a pipe), its name
//           (no folder) and last-write time unless --no-name; the .enc file gets the input's
//           permission bits, so a private file does not become a readable .enc
//   decode  the output gets the stored permission bits, never wider than those of the .enc
//           file it came from (a pipe: less the umask), and the stored time unless --no-name
#include "cli/framed_codec.h"

#include "cli/codecs.h"
#include "cli/i18n.h"
#include "cli/io_adapters.h"
#include "cli/lz77_options.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cps/block_coder.h"

#include <sys/stat.h>

namespace cps::cli {

namespace {

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned UmaskedMode(unsigned mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~static_cast<unsigned>(mask) & 0777;
}

[[noreturn]] void RaiseRefused(const TInputSource& in, const EFrameError& error) {
    RaiseFileError(FrameErrorMessage(in.Path(), error));
}

// Bytes held in memory as a source, for parsing a header that was read ahead.
class TPeekedBytes : public TByteSource {
public:
    explicit TPeekedBytes(const std::string& bytes) : bytes_(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = bytes_.copy(static_cast<char*>(buffer), count, pos_);
        pos_ += n;
        return n;
    }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

} // namespace

std::vector<std::string> FrameCoderNames() {
    std::vector<std::string> names;
    for (std::uint8_t id = 1; id <= 5; ++id) {
        names.push_back(FrameCoderName(static_cast<TFrameCoder>(id)));
    }
    return names;
}

TInputKind SniffInput(TInputSource& in) {
    const std::string& head = in.Peek(kFrameMagicSize);
    if (head.empty()) return TInputKind::Empty;
    const auto* p = reinterpret_cast<const std::uint8_t*>(head.data());
    if (StartsWithFrameMagic(p, head.size())) return TInputKind::Framed;
    return (p[0] & 3) == 3 ? TInputKind::Foreign : TInputKind::Bare;
}

std::string FrameErrorMessage(const std::string& path, const EFrameError& e) {
    const std::string value = std::to_string(e.Value());
    const std::string expected = std::to_string(e.Expected());
    switch (e.Kind()) {
    case TFrameErrorKind::NotFramed:
        return AboutFile(Tr("%s: not a file written by cps encode"), path);
    case TFrameErrorKind::UnknownVersion:
        return FileMessage(Tr("%s: framed file of version %s, which this cps cannot read (it "
                              "reads version 1); a newer cps wrote it"),
                           path, value);
    case TFrameErrorKind::UnknownCoder:
        return FileMessage(Tr("%s: framed file of an unknown coder (number %s); a newer cps "
                              "wrote it"),
                           path, value);
    case TFrameErrorKind::UnknownFlags:
        return FileMessage(Tr("%s: framed file with unknown header flags (%s); a newer cps "
                              "wrote it"),
                           path, value);
    case TFrameErrorKind::Damaged:
        return FileMessage(Tr("%s: damaged: %s"), path, e.Detail());
    case TFrameErrorKind::SizeMismatch:
        return FileMessage(
            Tr("%s: damaged: %s"), path,
            Format(Tr("decoded %s bytes, the file says %s"), value.c_str(), expected.c_str()));
    case TFrameErrorKind::ChecksumMismatch:
        return FileMessage(Tr("%s: damaged: %s"), path,
                           Format(Tr("CRC-32 of the decoded bytes is %08llx, the file says %08llx"),
                                  static_cast<unsigned long long>(e.Value()),
                                  static_cast<unsigned long long>(e.Expected())));
    }
    return FileMessage(Tr("%s: %s"), path, e.Message());
}

std::string NotFramedMessage(const std::string& path, TInputKind kind) {
    if (kind == TInputKind::Empty) return AboutFile(Tr("%s: empty, nothing to decode"), path);
    if (kind != TInputKind::Bare) {
        return AboutFile(Tr("%s: not a file written by cps encode"), path);
    }
    std::string list;
    for (const std::string& c : FrameCoderNames()) list += (list.empty() ? "" : ", ") + c;
    return FileMessage(Tr("%s: not a framed file (no coder name, no checksum); if it is a bare "
                          "stream, decode it with -c CODER, one of: %s"),
                       path, list);
}

void EncodeFramed(TInputSource& in, TOutputSink& out, const std::string& coder, bool noName) {
    TFrameHeader header;
    if (!FrameCoderFromName(coder, header.Coder)) {
        throw TUsageError(
            Format(Tr("the coder %s writes no framed file; use --raw"), coder.c_str()));
    }
    // Standard input has no name, and what it was redirected from is no file the user named.
    if (in.HasFileStatus() && !in.IsStandardInput()) {
        header.HasMode = true;
        header.Mode = in.FileMode();
        out.SetFileMode(in.FileMode());
        const std::string name = BaseName(in.Path());
        if (!noName && !name.empty() && name.size() <= kFrameMaxNameLength) {
            header.HasName = true;
            header.Name = name;
        }
        if (!noName) {
            header.HasTime = true;
            header.TimeSeconds = in.FileTimeSeconds();
            header.TimeNanoseconds = in.FileTimeNanoseconds();
        }
    }
    TCompress settings;
    ConfigureCompress(settings, TDirection::Encode);
    // The block coder's inner LZ77 never gives up (codec_compress.cpp); a whole-stream coder
    // keeps its own default, framed or bare.
    if (header.Coder != TFrameCoder::Compress) ConfigureLZ77(settings.SlideDic());
    const TCoderProgress progress(settings);
    TInputBytes source(in);
    TOutputBytes sink(out);
    EncodeFrame(header, settings, source, sink);
}

TFrameHeader PeekFrameHeader(TInputSource& in) {
    const std::string& head = in.Peek(kFrameFixedHeaderSize + kFrameMaxNameLength + 4);
    TPeekedBytes bytes(head);
    TFrameReader reader(bytes);
    try {
        reader.NextFrame();
    } catch (const EFrameError& e) {
        RaiseRefused(in, e);
    }
    return reader.Header();
}

std::vector<TFrameInfo> DecodeFramed(TInputSource& in, TOutputSink& out,
                                     const TFramedDecodeOptions& options) {
    TCompress settings;
    ConfigureCompress(settings, TDirection::Decode);
    TInputBytes source(in);
    TOutputBytes sink(out);
    std::vector<TFrameInfo> frames;
    // The whole-stream coders report to the progress line as they do when encoding.
    TProgressSlice progress(TProgressLine::Current(), 0, 1 << 20, 1 << 20);
    TProgressObserver* observer = TProgressLine::Current() ? &progress : nullptr;
    try {
        frames = DecodeFrames(
            source, sink, settings.Threads(),
            [&](const TFrameHeader& h) {
                const std::string coder = FrameCoderName(h.Coder);
                if (!options.RequiredCoder.empty() && options.RequiredCoder != coder) {
                    RaiseFileError(Format(Tr("%s: is a framed file of the coder %s, not %s; "
                                             "leave out -c, or give -c %s"),
                                          ShownName(in.Path()).c_str(), coder.c_str(),
                                          options.RequiredCoder.c_str(), coder.c_str()));
                }
            },
            observer);
    } catch (const EFrameError& e) {
        RaiseRefused(in, e);
    }
    const TFrameHeader& first = frames.front().Header;
    if (first.HasMode) {
        out.SetFileMode(first.Mode & (in.HasFileStatus() ? in.FileMode() : UmaskedMode(0777)));
    } else if (in.HasFileStatus()) {
        out.SetFileMode(in.FileMode());
    }
    if (options.RestoreTime && first.HasTime) {
        out.SetFileTime(first.TimeSeconds, first.TimeNanoseconds);
    }
    return frames;
}

} // namespace cps::cli
