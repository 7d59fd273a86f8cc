// Entry-by-entry archive reading and writing: what lets the tool build, list, test and restore
// ".cps" archives of any size with bounded memory, and build them on several threads.
//
// The in-memory TArchiver (archive.h) holds a whole archive in its ArchiveStream. Here instead:
//
//   TArchiveReader   walks an archive from a file or a pipe one header at a time, with the
//                    checks of the archiver's scan; the data behind each header is offered as
//                    a source of exactly that many bytes (fewer when the archive ends early).
//   DecodeEntryData  turns that data into the file's bytes through the streaming block
//                    decoder, checking the decoded size (as a limit while decoding) and the CRC.
//   TRestoreTarget   writes entries below one folder. It keeps the folders of the current path
//                    as a stack, so an entry costs one step from where the previous one was:
//                    restoring a tree 2,000 folders deep stays linear, and with a bounded number
//                    of folders open. Every level is opened without following links, every file
//                    is written under a temporary name and renamed into place once complete.
//                    TArchiver::Restore uses it too.
//   TArchiveBuilder  stores the archiver's gathered entries into a file descriptor. Small files
//                    are coded whole, several at once, each on a worker with a coder of its
//                    own; a large file is coded through the streaming block coder with all
//                    threads. Entries are written strictly in archive order, and the bytes are
//                    exactly those TArchiver::Build writes.
#pragma once

#include "cps/archive.h"
#include "cps/block_stream.h"
#include "cps/files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// ---- header bytes and the CRC -------------------------------------------------------------

// Appends the 28 + NameLength bytes of a header to `out` (the layout of archive.h).
void PackFileHeader(const TFileHeader& header, std::vector<std::uint8_t>& out);
// Reads a header from the first `available` bytes of `data`, as TArchiver::ReadHeader reads
// it from a stream; returns the count of bytes it found (short when the data ends early).
std::int32_t UnpackFileHeader(const std::uint8_t* data, std::size_t available, TFileHeader& header);
// The scan's verdict on a header read with the count `count`.
bool HeaderScansSound(const TFileHeader& header, std::int32_t count);

// The archive's CRC-32 (reflected, polynomial 0xEDB88320), fed in pieces: the one CRC-32 of
// the library (crc32.h), which the framed file uses too.
class TCrc32 {
public:
    void Update(const void* data, std::size_t size);
    std::uint32_t Value() const { return value_; }

private:
    std::uint32_t value_ = 0;
};

// ---- reading --------------------------------------------------------------------------------

// The data of one entry: at most its DataSize bytes, fewer only when the archive ends first;
// Short() turns true once a read has met that early end.
class TEntryData : public TByteSource {
public:
    virtual bool Short() const = 0;
};

// Why a walk stopped before the end of the archive.
enum class TScanError {
    kNone,
    kShortHeader, // the archive ends inside a header
    kBadLength,   // HeaderSize disagrees with NameLength, or the name is empty
    kBadMagic,    // the five bytes are not "CPS03"
};

class TArchiveReader {
public:
    // Reads from an open descriptor (a file, a pipe); `name` only serves messages. Over a
    // regular file the data of skipped entries is passed by seeking.
    TArchiveReader(int fd, std::string name);
    // Reads from memory (the archiver's stream); the bytes must outlive the reader.
    TArchiveReader(const std::uint8_t* data, std::size_t size);

    // Passes what is left of the current entry's data and reads the next header. False at the
    // end of the archive, and on a header the scan rejects (Error() tells which).
    bool Next(TFileHeader& header);
    TScanError Error() const { return error_; }
    // Offset of the header last read (of the failing one after an error).
    std::int64_t HeaderOffset() const { return headerOffset_; }
    // Entries read so far.
    std::int64_t Entries() const { return entries_; }

    // The current entry's data, at most DataSize() bytes; it gives fewer only when the archive
    // ends first, and then DataShort() turns true once they are read.
    TEntryData& Data() { return data_; }
    bool DataShort() const { return data_.Short(); }
    // Reads and drops the rest of the data; true when all of it was there.
    bool SkipData();

private:
    class TDataSource : public TEntryData {
    public:
        explicit TDataSource(TArchiveReader& reader) : reader_(reader) {}
        std::size_t Read(void* buffer, std::size_t count) override;
        bool Short() const override { return short_; }
        void Reset(std::uint64_t size) {
            left_ = size;
            short_ = false;
        }
        std::uint64_t Left() const { return left_; }
        void MarkShort() { short_ = true; }
        void Consume(std::uint64_t n) { left_ -= n; }

    private:
        TArchiveReader& reader_;
        std::uint64_t left_ = 0;
        bool short_ = false;
    };

    // Raw reading through the buffer.
    std::size_t ReadRaw(void* buffer, std::size_t count);
    bool Fill();
    std::uint64_t SkipRaw(std::uint64_t count);

    int fd_ = -1;
    std::string name_;
    bool seekable_ = false;
    const std::uint8_t* memory_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::int64_t offset_ = 0; // archive offset of buffer_[begin_]
    std::int64_t headerOffset_ = 0;
    std::int64_t entries_ = 0;
    TScanError error_ = TScanError::kNone;
    TDataSource data_{*this};
};

// Decodes (coded) or copies (stored) one file entry's data from `data` into `out`, with the
// restore's checks: all of the data must be there; a stored entry gives its FileSize bytes; a
// coded one must decode, to no more and no fewer than FileSize bytes, and match its CRC when
// HasCrc. The data is read to its end. False with the issue and its detail; bytes written
// before a failure are the caller's to throw away.
bool DecodeEntryData(TCompress& coder, const TFileHeader& header, TEntryData& data, TByteSink& out,
                     TArchiveIssue& issue, std::string& detail);

// ---- restoring ------------------------------------------------------------------------------

class TRestoreTarget {
public:
    // Restores below `base` (which may be reached through links: the caller chose it).
    // `overwrite` replaces existing files; `createParents` creates folders missing on an
    // entry's path (a selected entry whose folder's entry was not selected).
    TRestoreTarget(std::string base, bool overwrite, bool createParents);
    ~TRestoreTarget();
    TRestoreTarget(const TRestoreTarget&) = delete;
    TRestoreTarget& operator=(const TRestoreTarget&) = delete;

    // Restores one entry from its data: a result code of archive.h (kRestoreFile, ...), with the
    // issue and its detail when it is not 1 or 2.
    std::int32_t RestoreEntry(const TFileHeader& header, TCompress& coder, TEntryData& data,
                              TArchiveIssue& issue, std::string& detail);
    // The same with the file's bytes from `content`, which writes them into the sink it is
    // given (or fails with an issue) once the entry's checks have passed.
    using TContent = std::function<bool(TByteSink&, TArchiveIssue&, std::string&)>;
    std::int32_t RestoreEntry(const TFileHeader& header, const TContent& content,
                              TArchiveIssue& issue, std::string& detail);
    // Gives the folders created so far their times (deepest first) and closes them.
    void Finish();

private:
    // Folders kept open besides the base; the others are reopened when climbed back to.
    static constexpr std::size_t kOpenLevels = 6;
    struct TLevel {
        std::string Name;
        TFileHandle Folder; // invalid while given up
        bool SetTime = false;
        std::uint32_t Date = 0;
        std::uint64_t Device = 0, Inode = 0; // of the folder first entered
    };
    // The open folder of `parts` below the base (a prefix of the open path is reused).
    int Enter(const std::vector<std::string>& parts, std::string& error);
    bool Push(const std::string& name, TFileHandle folder, bool setTime, std::uint32_t date);
    void Pop();

    std::string base_;
    bool overwrite_;
    bool createParents_;
    std::vector<TLevel> levels_;  // levels_[0] is the base
    std::size_t firstOpen_ = 0;   // levels_[firstOpen_..] are open (and the base)
    unsigned newFileMode_ = 0666; // 0666 less the umask
};

// Restores what a reader gives into a target. Small entries (up to 1 MiB of file) are read
// ahead and decoded several at once, each by a worker with a coder of its own; the caller's
// thread writes every entry in archive order, and streams a large one through `coder` itself
// once everything before it is written. The results are those of restoring entry by entry.
class TParallelRestore {
public:
    TParallelRestore(TArchiveReader& reader, TRestoreTarget& target, TCompress& coder, int threads);
    ~TParallelRestore();
    TParallelRestore(const TParallelRestore&) = delete;
    TParallelRestore& operator=(const TParallelRestore&) = delete;

    // Which entries to restore (all when not set).
    using TSelect = std::function<bool(const TFileHeader&)>;
    // Told of each entry restored, in archive order: its result code, and for 0 and -1 the
    // issue and its detail.
    using TDone =
        std::function<void(const TFileHeader&, std::int32_t, TArchiveIssue, const std::string&)>;
    void Run(const TSelect& select, const TDone& done);

private:
    struct TJob;
    struct TPool;
    void Finish(TJob& job, const TDone& done);

    TArchiveReader& reader_;
    TRestoreTarget& target_;
    TCompress& coder_;
    int threads_;
    std::unique_ptr<TPool> pool_;
};

// ---- building -------------------------------------------------------------------------------

// The threads an archive is built with by default: one per hardware thread, but at most 8.
// Every thread holds a coder or two (some 4 MB each); eight already code a tree of small files
// several times as fast as one, and more would take the memory past 100 MB for little gain.
int DefaultBuildThreads();

class TArchiveBuilder {
public:
    // Stores `archiver`'s gathered entries (after Gather) into `fd`, coding with the settings of
    // its Compressor. A regular file is written in place (each header patched once its data is
    // written); a pipe gets each large file's coded data kept aside first, in memory and then
    // in an unnamed temporary file.
    TArchiveBuilder(TArchiver& archiver, int fd, std::string name);
    // Threads: 0 one per hardware thread, 1 everything on the caller's thread.
    void SetThreads(int threads) { threads_ = threads; }

    // Stores every entry in archive order; returns the number of files stored. Entries that
    // cannot be stored are left out with a note in the archiver's Messages and the headers of
    // those stored describe them as written; a file whose size changed while it was read is
    // stored as read, with a kChanged note. Raises the write error of the output.
    std::int32_t Run();

    std::int64_t BytesWritten() const { return written_; }
    // The headers as written, in order (folders included).
    const std::vector<TFileHeader>& Stored() const { return stored_; }

private:
    struct TCoded;
    void CodeWhole(TCompress& coder, std::int32_t index, TCoded& result) const;
    bool CodeStreaming(std::int32_t index, TFileHeader& header);
    void Put(const void* data, std::size_t size);
    void NoteChanged(std::int32_t index, const std::string& rel, std::int64_t sizeAtOpen,
                     std::int64_t sizeAtEnd, std::uint64_t read);
    void Store(const TFileHeader& header, const std::uint8_t* data, std::size_t size);

    TArchiver& archiver_;
    int fd_;
    std::string name_;
    bool seekable_ = false;
    int threads_ = 0;
    std::int64_t written_ = 0;
    std::vector<TFileHeader> stored_;
};

#pragma GCC visibility pop
} // namespace cps
