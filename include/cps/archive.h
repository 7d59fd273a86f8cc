// The ".cps" archiver: TFileHeader, one entry's header, and TArchiver, which gathers files below
// one base folder into an archive held in memory and restores such an archive into a folder.
//
// An archive is a plain concatenation of entries, with no archive header, index or trailer:
//
//     entry := header data
//
//     offset  size  field        (all integers little-endian, no alignment or filler)
//        0      2   HeaderSize   28 + NameLength (signed)
//        2      5   Magic        43 50 53 30 33 "CPS03", no length byte, no terminator
//        7      1   Compressed   1/0 (any non-zero byte reads as true)
//        8      4   PackedSize   bytes of coded data; FileSize when stored raw
//       12      4   FileSize     bytes of the file; 0 for a folder
//       16      1   HasCrc       1/0
//       17      4   Crc          CRC-32 of the file's bytes (coded entries only), else 0
//       21      4   FileDate     packed DOS date-time, local time (platform/dos_time.h)
//       25      1   Attributes   low byte of the attribute bits (16 = folder)
//       26      2   NameLength   bytes of EntryName (signed)
//       28      n   EntryName    code page 932 path relative to the base folder, "\" between
//                                folders, no drive, no leading or trailing "\", no "."/".."
//     28+n     ..   data         PackedSize bytes when Compressed, else FileSize bytes;
//                                none for a folder
//
// The only way to find the entries is to walk them from the first byte. The scan is all or
// nothing: the first header that is short, misdeclares its length or lacks the magic rejects
// the whole archive.
//
// Paths. Disk paths inside the archiver are the system's UTF-8 paths with "/" between folders.
// Entry names are converted to and from code page 932 in one place (EntryNameToDisk /
// DiskNameToEntry), honouring double-byte characters: the 0x5C second byte of a character such
// as 表 (95 5C) is no separator. A name that code page 932 cannot write is left out of the archive
// with a message, never stored under a different name.
//
// Restoring never writes outside the restore folder: entry names are checked part by part,
// folders below the restore folder are walked without following symbolic links, and every file
// is written to a temporary name in its folder and renamed into place once complete. One bad
// entry fails on its own (result -1, message kept in Messages()) and the others are restored.
#pragma once

#include "cps/bit_stream.h"
#include "cps/block_coder.h"
#include "cps/search_recs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

// Bytes of a header before its name.
constexpr std::int32_t kFileHeaderFixedSize = 28;
// HeaderSize is a signed 16-bit field, so a name may not exceed 32767 - 28 bytes.
constexpr std::int32_t kMaxEntryNameLength = 32767 - kFileHeaderFixedSize;
static_assert(kFileHeaderFixedSize == 2 + 5 + 1 + 4 + 4 + 1 + 4 + 4 + 1 + 2,
              "the fixed header fields add up to 28 bytes");
static_assert(kMaxEntryNameLength == 32739, "the longest name the signed HeaderSize can carry");

extern const char kArchiveMagic[5]; // "CPS03", no terminator

// The attribute bits (fa*, platform/files.h) are kept in the archive's byte, 256 and up dropped.

struct TFileHeader {
    std::int16_t HeaderSize = 0;
    char Magic[5] = {'C', 'P', 'S', '0', '3'};
    bool Compressed = false;
    std::uint32_t PackedSize = 0;
    std::uint32_t FileSize = 0;
    bool HasCrc = false;
    std::uint32_t Crc = 0;
    std::uint32_t FileDate = 0;
    std::uint8_t Attributes = 0;
    std::int16_t NameLength = 0;
    std::string EntryName; // code page 932 bytes

    bool IsFolder() const { return (Attributes & faDirectory) != 0; }
    // Bytes of data behind the header, as the scan steps over them.
    std::uint32_t DataSize() const { return Compressed ? PackedSize : FileSize; }
};

// Result codes of RestoreEntry.
constexpr std::int32_t kRestoreFailed = -1;
constexpr std::int32_t kRestoreSkipped = 0;
constexpr std::int32_t kRestoreFile = 1;
constexpr std::int32_t kRestoreFolder = 2;

// Why an entry was left out, skipped or failed. Front ends word the reasons in their own
// language from this code; the archiver's own Japanese text is in TArchiveMessage::Text.
enum class TArchiveIssue {
    kMissing,      // a source or gathered file that is not there
    kLink,         // a symbolic link, not followed (FollowLinks off)
    kDanglingLink, // a symbolic link that leads nowhere
    kNotRegular,   // a FIFO, socket or device
    kUnreadable,   // a file or folder that cannot be read or listed (Detail: the reason)
    kNotUtf8,      // a disk name that is not valid UTF-8
    kNotCp932,     // a name code page 932 cannot write
    kBackslash,    // a disk name holding "\", the archive's separator
    kNameTooLong,  // a name longer than a header can carry
    kTooLarge,     // a file of 4 GiB or more
    kLinkLoop,     // a folder reached again through a link; its contents were not stored
    kGone,         // gone between gathering and storing
    kUnsafeName,   // an entry name that would leave the restore folder
    kBadName,      // an entry name that is no valid code page 932 text
    kBadDate,      // a FileDate that is no date-time (Detail: the conversion error)
    kNoFolder,     // a folder on the entry's path is missing, no folder, or a link (Detail)
    kPastEnd,      // the entry's data runs past the end of the archive
    kCannotDecode, // the coded data cannot be decoded (Detail: the decoder's message)
    kSizeMismatch, // the decoded size differs from FileSize
    kCrcMismatch,  // the CRC differs from the header's
    kExists,       // a file exists and is not replaced (a skip, not a failure)
    kFolderInWay,  // a folder stands where a file goes
    kNotFolder,    // something other than a folder stands where a folder goes
    kCannotCreate, // a folder cannot be created (Detail: the reason)
    kCannotWrite,  // a file cannot be written (Detail: the reason)
    kDriveName,    // a name whose first part reads as a drive ("a:", "c:olon.txt")
    kChanged,      // a file that shrank or grew while it was read (stored as read: a warning)
    kOutOfMemory,  // memory ran out while the entry was decoded
};

// One note for the caller about an entry that was left out, skipped or failed.
struct TArchiveMessage {
    std::int32_t Index = -1; // header index, or -1 for an entry left out before it had one
    std::string Name;        // the entry's name (UTF-8 when convertible) or its disk path
    std::string Text;        // the reason, in Japanese UTF-8 (with Detail in parentheses)
    TArchiveIssue Issue = TArchiveIssue::kUnreadable;
    std::string Detail; // the system's or the decoder's own words, or empty
    // kChanged: the file's size when it was opened and once read (-1: unknown), and the bytes
    // read from it (what was stored).
    std::int64_t SizeAtOpen = -1;
    std::int64_t SizeAtEnd = -1;
    std::int64_t SizeRead = -1;
};

// The archiver's Japanese wording of an issue.
const char* ArchiveIssueText(TArchiveIssue issue);

class TArchiver {
public:
    TArchiver();
    virtual ~TArchiver();
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    // Virtual operations, in slot order.
    virtual std::int32_t Gather();
    virtual std::int32_t AddFolder(const std::string& folder);
    virtual std::int32_t ReadHeaders();
    virtual void MakeCrcTable();
    virtual std::uint32_t StreamCrc(const TMemoryStream& stream);
    virtual std::int32_t Build();
    virtual std::int32_t Restore();
    virtual void Clear();

    // Setters; an empty string asks for the default (desktop, derived or numbered names).
    void SetArchiveFolder(const std::string& path);
    void SetArchiveName(const std::string& name);
    void SetRestoreFolder(const std::string& path);
    void SetRestoreSubFolder(const std::string& name);
    void SetArchiveFile(const std::string& path);

    // Queries.
    std::int32_t GetHeaderCount();
    void GetHeader(std::int32_t i, TFileHeader& header); // ERangeError outside 0..count-1
    std::uint32_t GetTotalSize();
    std::uint32_t GetArchiveSize();
    std::string ElapsedText() const;
    std::string GetDesktopFolder();

    // The header writer and reader at ArchiveStream's Position; both return the byte count.
    std::int32_t WriteHeader(const TFileHeader& header);
    std::int32_t ReadHeader(TFileHeader& header);

    // Inner steps, public so that callers and tests can drive them one at a time.
    std::string FindBaseFolder();
    TFileHeader MakeHeader(const std::string& folder, const TSearchRec& rec);
    bool StoreEntry(std::int32_t i);
    std::int32_t RestoreEntry(std::int32_t i);
    // Decodes entry i of the loaded archive into `out` and checks its size and CRC, without
    // touching the disk. Returns false with the reason in `error`.
    bool ExtractEntry(std::int32_t i, TMemoryStream& out, std::string& error);

    // Fields.
    std::vector<std::string>& Sources() { return Sources_; }
    const std::string& ArchiveFolder() const { return ArchiveFolder_; }
    const std::string& ArchiveName() const { return ArchiveName_; }
    const std::string& ArchiveFile() const { return ArchiveFile_; }
    const std::string& RestoreFolder() const { return RestoreFolder_; }
    const std::string& RestoreSubFolder() const { return RestoreSubFolder_; }
    const std::string& BaseFolder() const { return BaseFolder_; }
    const std::string& DesktopFolder() const { return DesktopFolder_; }
    std::vector<TFileHeader>& Headers() { return Headers_; }
    std::int32_t HeaderCount() const { return HeaderCount_; }
    TBitStream& ArchiveStream() { return *ArchiveStream_; }
    TCompress& Compressor() { return *Compressor_; }
    const std::array<std::uint32_t, 256>& CrcTable() const { return CrcTable_; }
    std::uint32_t TotalSize() const { return TotalSize_; }
    std::uint32_t ArchiveSize() const { return ArchiveSize_; }
    std::uint32_t ElapsedTime() const { return ElapsedTime_; }

    // The five settings.
    bool CompressFiles() const { return CompressFiles_; }
    void SetCompressFiles(bool value) { CompressFiles_ = value; }
    bool MakeSubFolder() const { return MakeSubFolder_; }
    void SetMakeSubFolder(bool value) { MakeSubFolder_ = value; }
    bool OverwriteArchive() const { return OverwriteArchive_; }
    void SetOverwriteArchive(bool value) { OverwriteArchive_ = value; }
    bool OverwriteFiles() const { return OverwriteFiles_; }
    void SetOverwriteFiles(bool value) { OverwriteFiles_ = value; }
    bool UseCrc() const { return UseCrc_; }
    void SetUseCrc(bool value) { UseCrc_ = value; }
    // Whether Gather follows symbolic links to the files and folders they name (on by default,
    // as the window expects); off, every link is left out with a note.
    bool FollowLinks() const { return FollowLinks_; }
    void SetFollowLinks(bool value) { FollowLinks_ = value; }
    // Whether the sources' masks match letters in their case only (off by default: the window
    // keeps the desktop platform's rule, where "*.TXT" finds "a.txt"; the tool turns it on).
    bool ExactCaseMasks() const { return ExactCaseMasks_; }
    void SetExactCaseMasks(bool value) { ExactCaseMasks_ = value; }

    // Adds a note (the Japanese text made from the issue and the detail).
    void AddMessage(std::int32_t index, const std::string& name, TArchiveIssue issue,
                    const std::string& detail = std::string());

    // Notes about entries left out by Gather/Build and entries skipped or failed by Restore,
    // in the order they arose. Gather and Restore each start a fresh list; Clear empties it.
    const std::vector<TArchiveMessage>& Messages() const { return Messages_; }
    // The result code of every entry of the last Restore (empty before one).
    const std::vector<std::int32_t>& Results() const { return Results_; }

    // Called before each entry is stored or restored: (index, count, entry name in UTF-8).
    // Meant for progress displays; it must not touch the archiver.
    using TProgress = std::function<void(std::int32_t, std::int32_t, const std::string&)>;
    void SetOnProgress(TProgress progress) { OnProgress_ = std::move(progress); }
    // Progress and cancel (progress.h) of Build and Restore: the bytes of the files stored or
    // restored so far out of their total, checked before each entry and inside the coding of
    // each file. A stop leaves no partial archive or restored file under its final name (both
    // are written whole or not at all); the files restored before it stay. Not owned.
    void SetObserver(TProgressObserver* observer) { Observer_ = observer; }
    TProgressObserver* Observer() const { return Observer_; }

    // Conversions between entry names (code page 932, "\") and relative disk paths (UTF-8,
    // "/"). Both return false for a name that cannot be carried over unchanged, with the reason.
    static bool EntryNameToDisk(const std::string& entryName, std::string& diskPath,
                                std::string& error);
    // The same with the reason as an issue: kUnsafeName, kDriveName ("X:" first) or kBadName.
    static bool EntryNameToDisk(const std::string& entryName, std::string& diskPath,
                                TArchiveIssue& issue);
    static bool DiskNameToEntry(const std::string& diskPath, std::string& entryName,
                                std::string& error);

protected:
    // Appends the header of one found entry, or leaves the entry out with a note when the
    // archive cannot carry it (its name, its size). Returns whether it was added.
    bool AddEntry(const std::string& folder, const TSearchRec& rec);
    // Lists what `path` names into `list` (files and folders) or notes why it is left out.
    void AddFound(const std::string& path, TSearchRecs& list, bool isSource);
    std::string EntryDisplayName(const TFileHeader& header) const;
    bool SaveArchive(const std::string& path);
    void Progress(std::int32_t index, std::int32_t count, const TFileHeader& header);

    std::vector<std::string> Sources_;
    std::string ArchiveFolder_;
    std::string ArchiveName_;
    std::string ArchiveFile_;
    std::string RestoreFolder_;
    std::string RestoreSubFolder_;
    std::string BaseFolder_;
    std::string DesktopFolder_;
    std::vector<TFileHeader> Headers_;
    std::int32_t HeaderCount_ = 0;
    std::unique_ptr<TBitStream> ArchiveStream_;
    std::unique_ptr<TCompress> Compressor_;
    bool CompressFiles_ = true;
    bool MakeSubFolder_ = true;
    bool OverwriteArchive_ = false;
    bool OverwriteFiles_ = false;
    bool UseCrc_ = true;
    bool FollowLinks_ = true;
    bool ExactCaseMasks_ = false;
    std::array<std::uint32_t, 256> CrcTable_{};
    std::uint32_t TotalSize_ = 0;
    std::uint32_t ArchiveSize_ = 0;
    std::uint32_t ElapsedTime_ = 0;

    std::vector<TArchiveMessage> Messages_;
    std::vector<std::int32_t> Results_;
    TProgress OnProgress_;
    TProgressObserver* Observer_ = nullptr;
    friend class TArchiveBuilder;
    // Offsets of the entries' headers found by the last scan, parallel to Headers_.
    std::vector<std::int64_t> EntryOffsets_;
    // The folders the current Restore writes into (created by RestoreEntry when needed).
    std::unique_ptr<class TRestoreTarget> Target_;
    // Folders entered by the current Gather (device, inode), so that a link loop ends.
    std::set<std::pair<std::uint64_t, std::uint64_t>> GatherVisited_;
};

// The first of stem + "0" + ext .. stem + "255" + ext that names nothing in `folder`, or empty
// when all 256 are taken: how a taken archive or restore folder name is numbered.
std::string FreeNumberedName(const std::string& folder, const std::string& stem,
                             const std::string& ext);

// The file-system path of a special folder; 0 (the desktop) is the only one known here. Empty
// when it cannot be found.
std::string GetSpecialFolderPath(int folderId);

#pragma GCC visibility pop
} // namespace cps
