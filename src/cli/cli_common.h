// What every command of the cps tool shares: the exit statuses, usage errors, the file layer
// (inputs read from a file or standard input, outputs written to a temporary file that replaces
// the target only on success) and the one place where failures become messages and statuses.
//
// The file layer is apart from the coders on purpose: a coder either takes a whole input stream
// and fills an output stream, or reads TInputSource and writes TOutputSink block by block itself.
#pragma once

#include "cps/bit_stream.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace cps::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // a data error, a file error, memory exhausted
constexpr int kExitUsage = 2;   // wrong arguments; a usage text is printed

// "-" names standard input or standard output.
constexpr const char* kStdName = "-";
constexpr const char* kEncodedExtension = ".enc";

// Wrong usage detected after parsing (a missing output name, an option the coder does not
// read...): reported with the command's usage line, exit status 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the tool's own (an output that exists, output equal to input): exit status 1.
class TCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An input: a named file or standard input, read once from start to end.
class TInputSource {
public:
    // Opens the file (or takes standard input for "-"); a missing, unreadable or directory
    // input raises the file-open error "ファイル %s は開けません".
    explicit TInputSource(const std::string& path);
    ~TInputSource();
    TInputSource(const TInputSource&) = delete;
    TInputSource& operator=(const TInputSource&) = delete;

    // Reads up to `count` bytes; returns how many were read, 0 at the end of the input.
    std::int64_t Read(void* buffer, std::int64_t count);
    // Reads ahead until `count` bytes (or the end) are held and returns them; the reads that
    // follow give them again. For telling a file's kind by its first bytes, also on a pipe.
    const std::string& Peek(std::size_t count);
    // Reads everything that is left into `stream`, replacing its content (Position 0).
    void ReadAll(TMemoryStream& stream);

    const std::string& Path() const { return path_; }
    std::int64_t BytesRead() const { return bytesRead_; }
    bool IsStandardInput() const { return fd_ == 0 && path_ == kStdName; }
    // The file's size when it is a regular file, else -1 (a pipe, a terminal).
    std::int64_t SizeHint() const { return sizeHint_; }
    // Device and inode, to refuse an output that is the input itself.
    bool SameFileAs(const std::string& otherPath) const;
    // A regular file's permission bits (at most 0777) and last-write time; false for a pipe,
    // a terminal or standard input.
    bool HasFileStatus() const { return haveIdentity_; }
    unsigned FileMode() const { return mode_; }
    std::int64_t FileTimeSeconds() const { return timeSeconds_; }
    std::uint32_t FileTimeNanoseconds() const { return timeNanoseconds_; }

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t sizeHint_ = -1;
    std::int64_t bytesRead_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    bool haveIdentity_ = false;
    unsigned mode_ = 0;
    std::int64_t timeSeconds_ = 0;
    std::uint32_t timeNanoseconds_ = 0;
    std::string peeked_; // read ahead by Peek, given out first
};

// An output: standard output, or a named file that is written to a temporary file in the same
// folder and renamed over the target by Commit. Until then nothing on disk has changed; a sink
// destroyed without Commit removes its temporary file.
class TOutputSink {
public:
    // For a named target: refuses an existing target unless `force` (TCommandError), refuses the
    // input itself even with `force`, and creates the temporary file (the file-creation error
    // "ファイル %s を作成できません" when the folder does not allow it).
    TOutputSink(const std::string& path, bool force, const TInputSource* input);
    ~TOutputSink();
    TOutputSink(const TOutputSink&) = delete;
    TOutputSink& operator=(const TOutputSink&) = delete;

    void Write(const void* data, std::int64_t count);
    void Write(const TMemoryStream& stream) { Write(stream.Memory(), stream.Size()); }
    // What Commit gives a named target besides its bytes: permission bits (else 0666 less the
    // umask, as a new file gets) and a last-write time (else now). The temporary file itself
    // is readable by its owner only until then.
    void SetFileMode(unsigned mode) { mode_ = static_cast<int>(mode & 0777); }
    void SetFileTime(std::int64_t seconds, std::uint32_t nanoseconds);
    // Makes the output final: flushes standard output, or renames the temporary file over the
    // target (without -f, never over a target that appeared meanwhile).
    void Commit();

    const std::string& Path() const { return path_; }
    bool IsStandardOutput() const { return toStdout_; }
    std::int64_t BytesWritten() const { return written_; }

private:
    void Discard() noexcept;

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool toStdout_ = false;
    bool force_ = false;
    bool committed_ = false;
    std::int64_t written_ = 0;
    int mode_ = -1;
    bool haveTime_ = false;
    std::int64_t timeSeconds_ = 0;
    std::uint32_t timeNanoseconds_ = 0;
};

// The default output names: "INPUT.enc" for encoding; for decoding the input's name less its
// ".enc" (TUsageError for a name without it).
std::string DefaultEncodedName(const std::string& input);
std::string DefaultDecodedName(const std::string& input);

// A command that fails without an exception (e.g. an archive test that found damaged entries)
// sets the status the tool ends with.
void SetExitStatus(int status);

// Sets the tool's help layout on the application: option groups (a coder's options) appear as
// plain sections "huffman options:" like the other option lists. Call before adding commands,
// which inherit it.
void InstallHelpFormatter(CLI::App& app);

// Parses the arguments, runs the chosen command and turns every failure into its message on
// standard error and the exit status: data and file errors print their message exactly.
int RunApp(CLI::App& app, int argc, const char* const* argv);

} // namespace cps::cli
