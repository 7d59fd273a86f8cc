// The output policy of the cps tool, for every command that writes a file:
//   - standard output ("-") is written as it comes;
//   - a regular file (or a name that does not exist yet) is written to a temporary file in the
//     same folder that replaces the target only when the run succeeded; an existing target is
//     replaced only with -f, the input itself never;
//   - a character device or a FIFO (/dev/null, a named pipe) is written into directly, with or
//     without -f, and never unlinked or renamed over;
//   - an existing symbolic link is refused without -f and then replaced by the new file (never
//     written through); a folder, a block device or a socket is refused;
//   - a link in /dev, /proc or /sys (/dev/stdout) is never replaced: written into when it leads
//     to a character device or a FIFO (a pipe, a terminal), else refused.
//
// The file layer is apart from the coders on purpose: a coder either takes a whole input stream
// and fills an output stream, or reads TInputSource and writes TOutputSink block by block itself.
#pragma once

#include "cli/input_source.h"
#include "cps/bit_stream.h"
#include "cps/files.h"

#include <cstdint>
#include <string>

namespace cps::cli {

// An output, by the policy above. For a regular file nothing on disk changes until Commit; a sink
// destroyed without Commit removes its temporary file.
class TOutputSink {
public:
    // Prepares the output by the policy above; every refusal is a TCommandError naming the file
    // ("FILE: cannot create: reason", "FILE: already exists; use -f to replace it", ...).
    TOutputSink(const std::string& path, bool force, const TInputSource* input);
    // A sink that writes nothing and compares every byte with `expected` instead, for checking
    // that an output decodes back to its input: Write or Commit fail with "FILE: ... does not
    // decode to the input" (TCommandError) at the first difference or a length that differs.
    explicit TOutputSink(TInputSource& expected);
    ~TOutputSink();
    TOutputSink(const TOutputSink&) = delete;
    TOutputSink& operator=(const TOutputSink&) = delete;

    void Write(const void* data, std::int64_t count);
    void Write(const TMemoryStream& stream) { Write(stream.Memory(), stream.Size()); }
    // What Commit gives a new file besides its bytes: permission bits (else 0666 less the
    // umask, as a new file gets) and a last-write time (else now). The temporary file itself
    // is readable by its owner only until then. Outputs written in place keep theirs.
    void SetFileMode(unsigned mode) { mode_ = static_cast<int>(mode & 0777); }
    void SetFileTime(std::int64_t seconds, std::uint32_t nanoseconds);
    // The owner and group Commit gives a new file where the system lets it (as root; a group
    // of the user's own otherwise), as gzip does; else the file stays the user's.
    void SetFileOwner(std::uint32_t owner, std::uint32_t group);
    // Makes the output final: flushes standard output, or renames the temporary file over the
    // target (without -f, never over a target that appeared meanwhile).
    void Commit();

    // The template (one %s, the file) of the refusal when the target appeared meanwhile, in
    // place of "FILE: already exists; use -f to replace it", for a command without -f.
    void SetExistsMessage(const char* format) { existsFormat_ = format; }
    // The descriptor written to, for a writer that writes by itself (and may seek on a file).
    int Fd() const { return fd_; }

    const std::string& Path() const { return path_; }
    bool IsStandardOutput() const { return toStdout_; }
    // True for an output written in place (standard output, a device, a FIFO): it cannot be
    // taken back when the run fails.
    bool IsDirect() const { return direct_; }
    // True when the output is a terminal.
    bool IsTerminal() const;
    std::int64_t BytesWritten() const { return written_; }

private:
    void OpenDirect(int flags);
    void CreateTemporary();
    void Compare(const char* data, std::int64_t count);
    [[noreturn]] void RaiseDifferent() const;
    void Discard() noexcept;

    std::string path_;
    TTemporaryFile temp_; // while writing a regular file
    const char* existsFormat_ = nullptr;
    int fd_ = -1;
    bool toStdout_ = false;
    bool direct_ = true; // false while (and after) writing through a temporary file
    bool force_ = false;
    bool committed_ = false;
    std::int64_t written_ = 0;
    TInputSource* expected_ = nullptr;
    int mode_ = -1;
    bool haveTime_ = false;
    std::int64_t timeSeconds_ = 0;
    std::uint32_t timeNanoseconds_ = 0;
    bool haveOwner_ = false;
    std::uint32_t owner_ = 0;
    std::uint32_t group_ = 0;
};

} // namespace cps::cli
