// The tool's side of framed files: telling a framed input from a bare one, encoding an input
// as a frame with the tool's coder settings, decoding and verifying frames into an output that
// gets the stored mode and time, and the words for every way a frame is refused.
//
// The frame itself (bytes, checks, the decoding walk) is the library's (cps/framed_file.h);
// here are only the choices of a command-line tool: which name and time to store, what mode
// an output gets, which -c fits which file, and the messages.
#pragma once

#include "cli/cli_common.h"
#include "cps/framed_file.h"

#include <string>
#include <vector>

namespace cps::cli {

enum class TInputKind {
    Empty,   // no bytes at all
    Framed,  // starts with a frame's magic
    Foreign, // starts with mode bits 3 but no magic: neither a frame nor a bare stream
    Bare,    // could be a bare stream (header mode 0, 1 or 2)
};

// Looks at the first bytes of `in` (they are read again afterwards).
TInputKind SniffInput(TInputSource& in);

// The message (without "cps: ") for a frame of `path` that was refused, in the user's language.
std::string FrameErrorMessage(const std::string& path, const EFrameError& error);

// The message for an input that is no framed file, given without -c: perhaps a bare stream ("if
// it is a bare stream, decode it with -c CODER, one of: ..."; only decoding can tell), an empty
// file, or a file of neither kind.
std::string NotFramedMessage(const std::string& path, TInputKind kind);

// Encodes all of `in` as one frame of the named coder, with the tool's settings for it. The
// frame records the input's mode, and unless `noName` or the input is not a regular file, its
// name and last-write time.
void EncodeFramed(TInputSource& in, TOutputSink& out, const std::string& coder, bool noName);

// The first frame's header of a framed input, read ahead (the frame is read again when it is
// decoded). A refused header raises TCommandError with FrameErrorMessage.
TFrameHeader PeekFrameHeader(TInputSource& in);

struct TFramedDecodeOptions {
    std::string RequiredCoder; // the -c given, or empty: a frame of another coder is refused
    bool RestoreTime = true;   // give the output the first frame's stored time
};

// Decodes every frame of `in` into `out` and verifies each against its trailer; on success
// sets the output's mode (the stored mode, never wider than the input's) and time. Nothing is
// committed here: a failure raises TCommandError with FrameErrorMessage (or TUsageError for a
// frame of another coder than RequiredCoder), and the caller's uncommitted output is dropped.
std::vector<TFrameInfo> DecodeFramed(TInputSource& in, TOutputSink& out,
                                     const TFramedDecodeOptions& options);

// The coder names the frame knows, in the help's order.
std::vector<std::string> FrameCoderNames();

} // namespace cps::cli
