// Files and folders on Linux, in the shape the archiver and the file search list expect of the
// desktop platform: the file search record and a search by folder and mask, packed DOS
// date-times of last-write times, attribute bits, the desktop folder, the mounted file systems
// as a drive list, existence tests, one-level folder creation and full-path expansion.
//
// Paths are the system's own: UTF-8 text with "/" between folders.
//
// Attribute bits as the archive keeps them, from Linux:
//     16 folder      a directory (symbolic links count as what they point to)
//      1 read-only   the owner may not write
//     32 archive     every plain file (the attribute Windows gives a file after writing it)
//   Hidden, system, volume label and normal have no Linux counterpart and are never reported.
// Back on disk only read-only means something: a read-only file loses the write permission of
// everyone; other files get the owner's write permission.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

constexpr std::uint32_t faReadOnly = 1;
constexpr std::uint32_t faHidden = 2;
constexpr std::uint32_t faSysFile = 4;
constexpr std::uint32_t faVolumeID = 8;
constexpr std::uint32_t faDirectory = 16;
constexpr std::uint32_t faArchive = 32;
constexpr std::uint32_t faAnyFile = 63;
constexpr std::uint32_t faNormal = 128; // set alone when no other bit is

// The part of the native find data that the search list keeps: the two halves of the 64-bit
// size (for a drive, of its total size in bytes; 0xFFFFFFFF both when it is unknown).
struct TFindData {
    std::uint32_t nFileSizeHigh = 0;
    std::uint32_t nFileSizeLow = 0;
};

// One file search record.
struct TSearchRec {
    std::int32_t SrTime = 0; // packed DOS date-time of the last write, local time (drive: kind)
    std::int32_t SrSize = 0; // low 32 bits of the size (drive: total MiB rounded up, or -1)
    std::int32_t SrAttr = 0; // attribute bits (drive: drive type)
    std::string SrName;      // name without folder (drive: mount point and description)
    TFindData FindData;

    bool IsFolder() const { return (SrAttr & faDirectory) != 0; }
    std::uint64_t FullSize() const {
        return (std::uint64_t{FindData.nFileSizeHigh} << 32) | FindData.nFileSizeLow;
    }
};

// Windows-style mask matching, ignoring the case of A-Z: "*" any run, "?" one character (one
// UTF-8 character, not one byte); a mask ending in ".*" also matches names without a dot, so
// "*.*" matches every name, dotted or not.
// With `exactCase` letters match only themselves, as the shell and tar match on this system
// (the tool's archive commands); the Windows rule, without, is the window's.
bool MatchesMask(const std::string& name, const std::string& mask, bool exactCase = false);

// Searches a pattern "folder/mask" (a pattern without "/" searches the current folder) and
// appends every match, in the order the system lists the folder, whose hidden, system, volume
// and folder bits all lie inside `attrMask`. "." and ".." are listed when the mask matches them.
// Only plain files and folders (directly or through a symbolic link) are listed. Returns false
// when the folder cannot be listed.
bool FindFiles(const std::string& pattern, std::uint32_t attrMask, std::vector<TSearchRec>& out);

// Fills a search record for one path (its name is the last part of the path). False when the
// path names nothing or something other than a plain file or folder, or ends in "/", "." or "..".
bool GetSearchRec(const std::string& path, TSearchRec& rec);

// The mounted file systems as a drive list, in mount order; pseudo file systems (proc, sysfs,
// cgroup, devpts...) and anything mounted below /proc, /sys or /dev are left out:
//     removable block device (sysfs "removable")  " ﾘﾑｰﾊﾞﾌﾞﾙﾃﾞｨｽｸ"  type 2, kind 7 (floppy: 6)
//     other local file systems                    " 固定ﾃﾞｨｽｸ"        type 3, kind 8
//     nfs, cifs, smb, sshfs, 9p, ...               " ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞ"     type 4, kind 9
//     iso9660, udf                                " CD ﾄﾞﾗｲﾌﾞ"        type 5, kind 11
//     tmpfs, ramfs                                " RAM ﾃﾞｨｽｸ"        type 6, kind 12
//     fuse file systems of unknown kind            " 不明なﾄﾞﾗｲﾌﾞ"     type 7, kind 10
// SrName is the mount point followed by the text; SrSize the total size in MiB rounded up
// (statvfs), or -1 with both size halves 0xFFFFFFFF when it cannot be read.
std::vector<TSearchRec> ListDrives();

// True when the path names a file that is not a folder / names a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one folder (one level); true on success.
bool CreateDir(const std::string& path);
// The path made absolute against the current folder, with "." and ".." parts and repeated "/"
// resolved textually (symbolic links are not resolved). An empty path stays empty.
std::string ExpandFileName(const std::string& path);

// Path helpers of the "/" convention: joining adds "/" unless the folder is empty, the root "/"
// or already ends in "/"; the folder of "/a" is "/"; the name is the text after the last "/";
// the extension runs from the last "." of the name, with the dot.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string IncludeTrailingSlash(const std::string& folder);
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The user's desktop folder: $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME or ~/.config (with $HOME expanded), else ~/Desktop. Empty when HOME is unknown.
std::string DesktopFolderPath();

// Writing below a folder without leaving it. A restore opens its target folder once and walks
// every further part with O_NOFOLLOW, so a symbolic link planted inside cannot lead it out.

// An owned file descriptor, closed on destruction.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens the folder `base` (which may be reached through links: the caller chose it), then each
// of `parts` below it as a real folder, never through a symbolic link. An invalid handle and
// the reason in `error` when a part is missing, no folder, or a link.
TFileHandle OpenFolderBeneath(const std::string& base, const std::vector<std::string>& parts,
                              std::string& error);

// What lies at `name` in an open folder, not following a link: 0 nothing, 1 a folder, 2
// anything else (file, link, device...).
int EntryKindAt(int folderFd, const std::string& name);

// Writes all `size` bytes to `fd` (retrying short writes and EINTR); false with errno set.
bool WriteFully(int fd, const void* data, std::uint64_t size);

// The one way a file is written whole or not at all: under a short temporary name in its
// folder (".cps-PID-N.tmp", so that a target of 255 bytes still works), opened with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 so that nothing planted at that name is written
// through, and renamed into place once complete. Until then a signal may remove it
// (RemovePendingTemporary), and the destructor does. Every failure sets errno.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // Creates the temporary in an open folder, which must stay open until Commit or Discard.
    bool Create(int folderFd);
    // Creates it in the folder of `path` (opened, and kept open, here).
    bool CreateBeside(const std::string& path);

    bool Valid() const { return file_.Valid(); }
    int Fd() const { return file_.Get(); }
    const std::string& Name() const { return name_; }

    // Closes the file, keeping the temporary for Commit; false (errno set) when the close
    // reports a write error, and the temporary is then removed.
    bool Close();
    // Closes the file unless Close did (a failing close is a write error) and renames it to `name`
    // in its folder: over an existing file when `replace`, else never (EEXIST, also for a name that
    // appeared meanwhile). On failure the temporary is removed.
    bool Commit(const std::string& name, bool replace);
    // Closes and removes the temporary; false (errno set) when it could not be removed.
    bool Discard();

private:
    // Removes the temporary and returns false, keeping the errno of the failure.
    bool DiscardAfterFailure();
    // Lets go of the name (committed or removed).
    void Forget();

    TFileHandle file_;
    TFileHandle ownFolder_;
    int folderFd_ = -1;
    std::string name_;
    int slot_ = -1;
};

// The permission bits a new file gets when created under its own name: 0666 less the umask (read
// once, at the first call), for a temporary (created 0600) about to become such a file.
unsigned NewFileMode();

// Removes the temporaries being written (async-signal-safe: it only calls unlinkat), for a
// signal handler that ends the process.
void RemovePendingTemporary() noexcept;

// What a path names, for a walk that must account for everything it leaves out. A final
// symbolic link is followed only when `followLinks` (and then a link to nothing is
// kDanglingLink); links inside the path are followed as the system does.
enum class TEntryKind { kFile, kFolder, kMissing, kLink, kDanglingLink, kOther, kUnreadable };
// Examines `path`; for kFile and kFolder fills `rec` (its name is the last part of the path).
// `err` gets the errno of kMissing and kUnreadable.
TEntryKind ExamineEntry(const std::string& path, bool followLinks, TSearchRec& rec, int& err);
// Every name in a folder except "." and "..", in the order the system lists them. False (errno
// in `err`) when the folder cannot be listed.
bool ListFolderNames(const std::string& folder, std::vector<std::string>& names, int& err);

// Writes a whole file by path through a TTemporaryFile; false with the reason in `error`.
bool WriteFileAtomically(const std::string& path, const void* data, std::uint64_t size,
                         bool replace, std::string& error);

#pragma GCC visibility pop
} // namespace cps
