// TRestoreTarget: writing archive entries below one folder (see archive_io.h).
//
// The folders of the current entry's path stay open, one descriptor per level, from the base
// down. The next entry shares a prefix of that path with this one (in an archive the builder
// wrote, always all of it but the last part or one more), so only the levels past the shared
// prefix are closed and opened: each entry costs a step or two instead of a walk from the base,
// and a tree 2,000 folders deep restores in linear time. Every level below the base is opened
// with O_NOFOLLOW, so a symbolic link planted in the tree cannot lead a restore out of it.
//
// A folder created by the restore gets its time when its level is closed: by then everything
// inside it that the archive holds in order has been written, and writing into a folder
// changes its time. Levels close deepest first.
#include "cps/archive_io.h"

#include "platform/dos_time.h"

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

int OpenFolderAt(int folderFd, const std::string& name) {
    return ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

TRestoreTarget::TRestoreTarget(std::string base, bool overwrite, bool createParents)
    : base_(std::move(base)), overwrite_(overwrite), createParents_(createParents) {}

TRestoreTarget::~TRestoreTarget() {
    Finish();
}

void TRestoreTarget::Pop() {
    TLevel& level = levels_.back();
    if (level.SetTime && level.Folder.Valid()) SetFdDosDateTime(level.Folder.Get(), level.Date);
    levels_.pop_back();
}

void TRestoreTarget::Finish() {
    while (!levels_.empty()) Pop();
}

int TRestoreTarget::Enter(const std::vector<std::string>& parts, std::string& error) {
    if (levels_.empty()) {
        TFileHandle base(::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base.Valid()) {
            error = base_ + ": " + std::strerror(errno);
            return -1;
        }
        levels_.push_back(TLevel{std::string(), std::move(base)});
    }
    std::size_t shared = 0;
    while (shared < parts.size() && shared + 1 < levels_.size() &&
           levels_[shared + 1].Name == parts[shared])
        ++shared;
    while (levels_.size() > shared + 1) Pop();
    for (std::size_t i = shared; i < parts.size(); ++i) {
        const int parent = levels_.back().Folder.Get();
        int fd = OpenFolderAt(parent, parts[i]);
        if (fd < 0 && errno == ENOENT && createParents_ &&
            ::mkdirat(parent, parts[i].c_str(), 0777) == 0)
            fd = OpenFolderAt(parent, parts[i]);
        if (fd < 0) {
            const int err = errno == ELOOP ? ENOTDIR : errno;
            error = parts[i] + ": " + std::strerror(err);
            return -1;
        }
        levels_.push_back(TLevel{parts[i], TFileHandle(fd)});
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
    if (!TArchiver::EntryNameToDisk(header.EntryName, rel, error))
        return fail(error == ArchiveIssueText(TArchiveIssue::kBadName)
                        ? TArchiveIssue::kBadName
                        : TArchiveIssue::kUnsafeName);
    if (!CheckDosDateTime(header.FileDate, error)) return fail(TArchiveIssue::kBadDate, error);

    std::vector<std::string> parts = SplitSlashes(rel);
    const std::string last = parts.back();
    parts.pop_back();
    const int folder = Enter(parts, error);
    if (folder < 0) return fail(TArchiveIssue::kNoFolder, error);
    if (header.IsFolder()) {
        const int kind = EntryKindAt(folder, last);
        if (kind == 2) return fail(TArchiveIssue::kNotFolder);
        const bool created = kind == 0;
        if (created && ::mkdirat(folder, last.c_str(), 0777) != 0)
            return fail(TArchiveIssue::kCannotCreate, std::strerror(errno));
        // Keep the folder open: its contents follow. A read-only bit on a folder means nothing
        // to its contents on the desktop platform, whereas here it would stop them being
        // written, so it is kept in the archive only.
        const int fd = OpenFolderAt(folder, last);
        if (fd >= 0) levels_.push_back(TLevel{last, TFileHandle(fd), created, header.FileDate});
        return kRestoreFolder;
    }

    // A new file is created under its own name, exclusively and never through a link, and
    // removed again on every way out before it is complete (a cancel or an error passing
    // through included). A file that replaces another is written under a temporary name and
    // renamed over it once complete, so that the old one stays whole until then.
    struct TTemporary {
        int Folder;
        std::string Name;
        TFileHandle File;
        bool Kept = false;
        ~TTemporary() {
            File = TFileHandle();
            if (!Kept && !Name.empty()) ::unlinkat(Folder, Name.c_str(), 0);
            ClearPendingTemporary();
        }
    } temp{folder, std::string(), TFileHandle()};
    const bool replacing = overwrite_;
    if (!replacing) {
        temp.File = TFileHandle(::openat(
            folder, last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!temp.File.Valid()) {
            if (errno != EEXIST) return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
            if (EntryKindAt(folder, last) == 1) return fail(TArchiveIssue::kFolderInWay);
            issue = TArchiveIssue::kExists;
            return kRestoreSkipped;
        }
        temp.Name = last;
    } else {
        if (EntryKindAt(folder, last) == 1) return fail(TArchiveIssue::kFolderInWay);
        temp.File = CreateTemporaryAt(folder, temp.Name);
        if (!temp.File.Valid()) {
            temp.Name.clear();
            return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
        }
    }
    SetPendingTemporary(folder, temp.Name);
    {
        TFdSink sink(temp.File.Get(), temp.Name);
        if (!content(sink, issue, detail)) return kRestoreFailed;
    }
    if (!SetFdDosDateTime(temp.File.Get(), header.FileDate))
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno != 0 ? errno : EINVAL));
    if (header.Attributes & faReadOnly) {
        struct stat st {};
        if (::fstat(temp.File.Get(), &st) != 0 ||
            ::fchmod(temp.File.Get(), st.st_mode & 07555) != 0)
            return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    }
    if (::close(temp.File.Release()) != 0)
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    if (replacing && !RenameInto(folder, temp.Name, last, true))
        return fail(TArchiveIssue::kCannotWrite, std::strerror(errno));
    temp.Kept = true;
    return kRestoreFile;
}

} // namespace cps
