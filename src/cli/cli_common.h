// What every command of the cps tool shares: the exit statuses, usage errors, the file layer
// (inputs read from a file or standard input, outputs written by one policy) and the one place
// where failures become messages and statuses.
//
// The output policy, for every command that writes a file:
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

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cps/bit_stream.h"
#include "cps/common.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace CLI {
class App;
class Validator;
} // namespace CLI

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

// A failure about a file or of the tool's own (an output that exists, output equal to input, a
// file that cannot be opened), its message complete without the leading "cps: ": exit status 1.
class TCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest stream a whole-stream coder reads (common.h); the encoders' inputs are shorter.
using cps::kLongestWholeStream;

// Opens the named file for reading and returns its descriptor, with its status in `st`. A
// missing or unreadable file, a folder, and (unless `allowNonRegular`) a device, FIFO or
// socket fail with "FILE: cannot open: reason" (TCommandError), `nonRegular` being the reason
// given for the last three; a FIFO is never waited for to be refused.
int OpenForReading(const std::string& path, bool allowNonRegular, const char* nonRegular,
                   struct stat& st);

// An input: a named file or standard input, read once from start to end.
class TInputSource {
public:
    // Opens the file (or takes standard input for "-"). A missing or unreadable file, a folder,
    // and (unless `allowNonRegular`) a device, FIFO or socket named as input fail with
    // "FILE: cannot open: reason" (TCommandError).
    explicit TInputSource(const std::string& path, bool allowNonRegular = false);
    ~TInputSource();
    TInputSource(const TInputSource&) = delete;
    TInputSource& operator=(const TInputSource&) = delete;

    // Reads up to `count` bytes; returns how many were read, 0 at the end of the input.
    std::int64_t Read(void* buffer, std::int64_t count);
    // Reads ahead until `count` bytes (or the end) are held and returns them; the reads that
    // follow give them again. For telling a file's kind by its first bytes, also on a pipe.
    const std::string& Peek(std::size_t count);
    // Reads everything that is left into `stream`, replacing its content (Position 0), but
    // never more than kLongestWholeStream + 1 bytes: one byte more than any whole-stream coder
    // accepts, which it then refuses as it refuses any stream too long (so a pipe from
    // /dev/zero costs at most that).
    void ReadAll(TMemoryStream& stream);

    const std::string& Path() const { return path_; }
    std::int64_t BytesRead() const { return bytesRead_; }
    bool IsStandardInput() const { return path_ == kStdName; }
    // True when the input is a terminal (compressed data is never read from one).
    bool IsTerminal() const;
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
    // Makes the output final: flushes standard output, or renames the temporary file over the
    // target (without -f, never over a target that appeared meanwhile).
    void Commit();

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
    std::string tempPath_;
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
};

// The default output names: "INPUT.enc" for encoding; for decoding the input's name less its
// ".enc" (TCommandError, saying which, for a name without it or one that is ".enc" and nothing
// more).
std::string DefaultEncodedName(const std::string& input);
std::string DefaultDecodedName(const std::string& input);
// True when the file name (not its folder) ends in ".enc" (".enc" itself included), and when
// it ends so and has something before it.
bool EndsInEncodedExtension(const std::string& path);
bool HasEncodedExtension(const std::string& path);
// Refuses (TCommandError) an output name the tool made up itself whose folder is a system
// folder (/dev, /proc, /sys and below; /dev/shm is an ordinary file system): `cps encode
// /dev/stdin` must not create /dev/stdin.enc.
void RefuseSystemFolder(const std::string& derivedOutput);
// The real folder of `path` when it is such a system folder, else "".
std::string SystemFolderOf(const std::string& path);

// Runs `work` for one file; a failure is printed as a message about `path` and becomes the
// status returned (kExitFailure), so that the next file can go on. Usage errors pass through.
int RunForFile(const std::string& path, const std::function<void()>& work);

// A command that fails without an exception (e.g. an archive test that found damaged entries)
// sets the status the tool ends with; the worst status set wins.
void SetExitStatus(int status);

// Checks of option values whose help annotation and refusal are in the user's language.
// RangeOf: a whole number in lo..hi (and a multiple of `step`); the refusal names the allowed
// values ("1536 is not allowed (allowed: 1024..65536, a multiple of 1024)").
CLI::Validator RangeOf(int lo, int hi, int step = 1);
// OneOf: one of `names`; the help shows them as {a,b,c} (which the bash completion offers).
CLI::Validator OneOf(const std::vector<std::string>& names);

// Sets the tool's help layout on the application: option groups (a coder's options) appear as
// plain sections "huffman options:" like the other option lists, and the headings are in the
// user's language. Call before adding commands, which inherit it; and TranslateHeadings once
// every command and option is added.
void InstallHelpFormatter(CLI::App& app);
void TranslateHeadings(CLI::App& app);
// The heading of an option set's group of options ("lz77 options").
std::string OptionGroupName(const std::string& set);

// Parses the arguments, runs the chosen command and turns every failure into its message on
// standard error and the exit status. `cps bogus` is "unknown command bogus" with the list.
int RunApp(CLI::App& app, int argc, const char* const* argv);

// The commands of `app` by name ("encode, decode, ..."), for "unknown command".
std::string CommandList(const CLI::App& app);

// The command of `app` called `name`, or null.
const CLI::App* FindCommand(const CLI::App& app, const std::string& name);

// The version of the tool, from the build ("cps 1.2.0").
std::string VersionText();

} // namespace cps::cli
