// TRestoreTarget: writing archive entries below one folder (see archive_io.h).
//
// The folders of the current entry's path are kept as a stack of levels from the base down. The
// next entry shares a prefix of that path with this one (in an archive the builder wrote,
// always all of it but the last part or one more), so only the levels past the shared prefix
// are left and entered: each entry costs a step or two instead of a walk from the base, and a
// tree 2,000 folders deep restores in linear time. Every level below the base is opened with
// O_NOFOLLOW, so a symbolic link planted in the tree cannot lead a restore out of it.
//
// Only the base and the deepest kOpenLevels levels hold an open descriptor, so a deep tree
// restores under any descriptor limit of 16 or more. A level whose descriptor was given up is
// reopened, when the walk climbs back to it, as ".." of the level below it, which is still open:
// one step, so climbing stays linear too. The folder reached so is compared (device and inode)
// with the one first entered; a tree moved meanwhile fails the entries below it, never leads the
// restore elsewhere.
//
// A folder created by the restore gets its time when its level is left: by then everything
// inside it that the archive holds in order has been written, and writing into a folder
// changes its time. Levels are left deepest first.
//
// Every file is written under a temporary name and renamed into place once complete
// (TTemporaryFile), also a new one: a restore killed at any point leaves no cut file under a
// real name, so that a second run restores it whole instead of skipping it as existing.
#include "cps/archive_io.h"

#include "cps/errors.h"
#include "platform/dos_time.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {

namespace {

std::vector<std::string> SplitSlashes(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = path.find('/', pos);
        parts.push_back(path.substr(pos, slash - pos));
        if (slash == std::string::npos) return parts;
        pos = slash + 1;
    }
}

// The restored file's bytes. A failing write is an EWriteError whose text is the system's reason
// alone, which the restore reports as the entry's detail.
class TRestoreSink : public TByteSink {
public:
    explicit TRestoreSink(int fd) : fd_(fd) {}
    void Write(const void* buffer, std::size_t count) override {
        if (!WriteFully(fd_, buffer, count)) throw EWriteError(std::strerror(errno));
    }

private:
    int fd_;
};

int OpenFolderAt(int folderFd, const std::string& name) {
    return ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

TRestoreTarget::TRestoreTarget(std::string base, bool overwrite, bool createParents)
    : base_(std::move(base)), overwrite_(overwrite), createParents_(createParents),
      newFileMode_(NewFileMode()) {}

TRestoreTarget::~TRestoreTarget() {
    Finish();
}

bool TRestoreTarget::Push(const std::string& name, TFileHandle folder, bool setTime,
                          std::uint32_t date) {
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) return false;
    levels_.push_back(TLevel{name, std::move(folder), setTime, date,
                             static_cast<std::uint64_t>(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino)});
    // Give up the descriptor of the shallowest open level past the cap (never the base's).
    if (firstOpen_ < 1) firstOpen_ = 1;
    if (levels_.size() - firstOpen_ > kOpenLevels) levels_[firstOpen_++].Folder = TFileHandle();
    return true;
}

void TRestoreTarget::Pop() {
    const std::size_t n = levels_.size();
    TLevel& level = levels_.back();
    // Climbing to a level whose descriptor was given up: reopen it as ".." of this one.
    if (n >= 3 && n - 2 < firstOpen_ && level.Folder.Valid()) {
        TLevel& parent = levels_[n - 2];
        TFileHandle up(
            ::openat(level.Folder.Get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (up.Valid() && ::fstat(up.Get(), &st) == 0 &&
            static_cast<std::uint64_t>(st.st_dev) == parent.Device &&
            static_cast<std::uint64_t>(st.st_ino) == parent.Inode) {
            parent.Folder = std::move(up);
            firstOpen_ = n - 2;
        }
    }
    if (level.SetTime && level.Folder.Valid()) SetFdDosDateTime(level.Folder.Get(), level.Date);
    levels_.pop_back();
    firstOpen_ = std::min(firstOpen_, levels_.size());
}

void TRestoreTarget::Finish() {
    while (!levels_.empty()) Pop();
    firstOpen_ = 0;
}

int TRestoreTarget::Enter(const std::vector<std::string>& parts, std::string& error) {
    if (levels_.empty()) {
        TFileHandle base(::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base.Valid() || !Push(std::string(), std::move(base), false, 0)) {
            error = base_ + ": " + std::strerror(errno);
            return -1;
        }
    }
    std::size_t shared = 0;
    while (shared < parts.size() && shared + 1 < levels_.size() &&
           levels_[shared + 1].Name == parts[shared])
        ++shared;
    while (levels_.size() > shared + 1) Pop();
    if (!levels_.back().Folder.Valid()) {
        // The climb found another folder where this one was: the tree was moved meanwhile.
        error = (levels_.size() > 1 ? levels_.back().Name : base_) + ": " + std::strerror(ESTALE);
        return -1;
    }
    for (std::size_t i = shared; i < parts.size(); ++i) {
        const int parent = levels_.back().Folder.Get();
        int fd = OpenFolderAt(parent, parts[i]);
        // A folder that another restore made meanwhile serves as well as one made here.
        if (fd < 0 && errno == ENOENT && createParents_ &&
            (::mkdirat(parent, parts[i].c_str(), 0777) == 0 || errno == EEXIST))
            fd = OpenFolderAt(parent, parts[i]);
        if (fd < 0) {
            const int err = errno == ELOOP ? ENOTDIR : errno;
            error = parts[i] + ": " + std::strerror(err);
            return -1;
        }
        if (!Push(parts[i], TFileHandle(fd), false, 0)) {
            error = parts[i] + ": " + std::strerror(errno);
            return -1;
        }
    }
    return levels_.back().Folder.Get();
}

std::int32_t TRestoreTarget::RestoreEntry(const TFileHeader& header, TCompress& coder,
                                          TEntryData& data, TArchiveIssue& issue,
                                          std::string& detail) {
    return RestoreEntry(
        header,
        [&](TByteSink& sink, TArchiveIssue& why, std::string& text) {
            return DecodeEntryData(coder, header, data, sink, why, text);
        },
        issue, detail);
}

std::int32_t TRestoreTarget::RestoreEntry(const TFileHeader& header, const TContent& content,
                                          TArchiveIssue& issue, std::string& detail) {
    detail.clear();
    auto fail = [&](TArchiveIssue why, std::string text = std::string()) {
        issue = why;
        detail = std::move(text);
        return kRestoreFailed;
    };
    std::string rel, error;
    TArchiveIssue nameIssue = TArchiveIssue::kUnsafeName;
    if (!TArchiver::EntryNameToDisk(header.EntryName, rel, nameIssue)) return fail(nameIssue);
    if (!CheckDosDateTime(header.FileDate, error)) return fail(TArchiveIssue::kBadDate, error);

    std::vector<std::string> parts = SplitSlashes(rel);
    const std::string last = parts.back();
    parts.pop_back();
    const int folder = Enter(parts, error);
    if (folder < 0) return fail(TArchiveIssue::kNoFolder, error);
    if (header.IsFolder()) {
        const int kind = EntryKindAt(folder, last);
        if (kind == 2) return fail(TArchiveIssue::kNotFolder);
        bool created = false;
        if (kind == 0) {
            if (::mkdirat(folder, last.c_str(), 0777) == 0)
                created = true;
            else if (errno != EEXIST || EntryKindAt(folder, last) != 1) // not made meanwhile
                return fail(TArchiveIssue::kCannotCreate, std::strerror(errno));
        }
        // Enter the folder: its contents follow. A read-only bit on a folder means nothing
        // to its contents on the desktop platform, whereas here it would stop them being
        // written, so it is kept in the archive only.
        TFileHandle fd(OpenFolderAt(folder, last));
        if (fd.Valid()) Push(last, std::move(fd), created, header.FileDate);
        return kRestoreFolder;
    }

    // What stands at the name decides before any work: a folder is in the way; a file is
    // skipped unless it is to be replaced. The new file is written under a temporary name and
    // renamed into place once complete, without replacing unless asked to, so a file that
    // appeared meanwhile is skipped as well, and the old one stays whole until the rename.
    const int kind = EntryKindAt(folder, last);
    if (kind == 1) return fail(TArchiveIssue::kFolderInWay);
    if (kind == 2 && !overwrite_) {
        issue = TArchiveIssue::kExists;
        return kRestoreSkipped;
    }
    TTemporaryFile temp;
    if (!temp.Create(folder)) return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    {
        TRestoreSink sink(temp.Fd());
        if (!content(sink, issue, detail)) return kRestoreFailed;
    }
    if (!SetFdDosDateTime(temp.Fd(), header.FileDate))
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno != 0 ? errno : EINVAL));
    // The mode a file created under its own name would have had; read-only takes every write bit.
    const mode_t mode = (header.Attributes & faReadOnly) ? newFileMode_ & 07555 : newFileMode_;
    if (::fchmod(temp.Fd(), mode) != 0)
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    if (!temp.Commit(last, overwrite_)) {
        if (errno == EEXIST && !overwrite_) {
            issue = TArchiveIssue::kExists;
            return kRestoreSkipped;
        }
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    }
    return kRestoreFile;
}

} // namespace cps
