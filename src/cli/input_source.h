// The inputs of the cps tool: a named file or standard input, read once from start to end.
#pragma once

#include "cli/file_names.h"
#include "cps/bit_stream.h"
#include "cps/common.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace cps::cli {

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
    // What is left to read of a regular file at open: its size less the offset it was opened
    // at (standard input may have been read partly before), else -1.
    std::int64_t BytesExpected() const { return sizeHint_ < 0 ? -1 : sizeHint_ - startOffset_; }
    // The file's size now (-1 when it is no regular file or cannot be looked at), to tell a
    // file that changed while it was read.
    std::int64_t SizeNow() const;
    // Device and inode, to refuse an output that is the input itself.
    bool SameFileAs(const std::string& otherPath) const;
    // A regular file's permission bits (at most 0777) and last-write time; false for a pipe,
    // a terminal or standard input.
    bool HasFileStatus() const { return haveIdentity_; }
    unsigned FileMode() const { return mode_; }
    std::int64_t FileTimeSeconds() const { return timeSeconds_; }
    std::uint32_t FileTimeNanoseconds() const { return timeNanoseconds_; }
    // A regular file's owner and group (with HasFileStatus).
    std::uint32_t FileOwner() const { return owner_; }
    std::uint32_t FileGroup() const { return group_; }

private:
    std::string path_;
    int fd_ = -1;
    std::int64_t sizeHint_ = -1;
    std::int64_t startOffset_ = 0;
    std::int64_t bytesRead_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    bool haveIdentity_ = false;
    unsigned mode_ = 0;
    std::int64_t timeSeconds_ = 0;
    std::uint32_t timeNanoseconds_ = 0;
    std::uint32_t owner_ = 0;
    std::uint32_t group_ = 0;
    std::string peeked_; // read ahead by Peek, given out first
};

} // namespace cps::cli
