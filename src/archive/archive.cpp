// TArchiver: gathering, building, scanning and restoring ".cps" archives (layout in archive.h).
//
// Building: Gather lists the sources' matches (sorted by name, folders first) and walks every
// folder below them depth first, each folder's header directly before its contents; StoreEntry
// then loads each file whole, codes it with the archiver's TCompress and appends header and
// data to ArchiveStream, which is written once, through a temporary file renamed into place.
//
// Restoring: the scan (ReadHeaders) notes where each entry's header lies, so RestoreEntry finds
// every entry from the scan's own positions whatever a hostile header's flags claim. Each entry
// is checked on its own: its name part by part, its date, that its data lies inside the
// archive, its decoded size and CRC. A failing entry gets -1 and a message, and the next entry
// is restored. Folders get their times at the end, deepest first, since writing into a folder
// changes its time.
#include "cps/archive.h"

#include "cps/archive_io.h"
#include "cps/crc32.h"
#include "cps/errors.h"
#include "cps/files.h"
#include "cps/name_escape.h"
#include "cps/ticks.h"
#include "platform/cp932.h"
#include "platform/dos_time.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace cps {

const char kArchiveMagic[5] = {'C', 'P', 'S', '0', '3'};

const char* ArchiveIssueText(TArchiveIssue issue) {
    switch (issue) {
    case TArchiveIssue::kMissing:
        return "見つかりません";
    case TArchiveIssue::kLink:
        return "シンボリックリンクのため格納しませんでした";
    case TArchiveIssue::kDanglingLink:
        return "リンク先がないため格納しませんでした";
    case TArchiveIssue::kNotRegular:
        return "通常のファイルでもフォルダでもないため格納しませんでした";
    case TArchiveIssue::kUnreadable:
        return "読み込めません";
    case TArchiveIssue::kNotUtf8:
        return "名前が UTF-8 ではないため格納しませんでした";
    case TArchiveIssue::kNotCp932:
        return "コードページ 932 で表せない名前のため格納しませんでした";
    case TArchiveIssue::kBackslash:
        return "名前に \\ を含むため格納しませんでした";
    case TArchiveIssue::kNameTooLong:
        return "名前が長すぎるため格納しませんでした";
    case TArchiveIssue::kTooLarge:
        return "4 GiB 以上のファイルは格納できません";
    case TArchiveIssue::kLinkLoop:
        return "フォルダがそれ自身を含むため中を格納しませんでした";
    case TArchiveIssue::kGone:
        return "格納する前に見つからなくなりました";
    case TArchiveIssue::kUnsafeName:
        return "復元先フォルダの外を指す名前です";
    case TArchiveIssue::kBadName:
        return "名前をファイル名に変換できません";
    case TArchiveIssue::kBadDate:
        return "日時が正しくありません";
    case TArchiveIssue::kNoFolder:
        return "フォルダがありません";
    case TArchiveIssue::kPastEnd:
        return "データが書庫の終わりを越えています";
    case TArchiveIssue::kCannotDecode:
        return "復号できません";
    case TArchiveIssue::kSizeMismatch:
        return "復号したサイズが一致しません";
    case TArchiveIssue::kCrcMismatch:
        return "CRC が一致しません";
    case TArchiveIssue::kExists:
        return "既に存在するため復元しませんでした";
    case TArchiveIssue::kFolderInWay:
        return "同じ名前のフォルダがあります";
    case TArchiveIssue::kNotFolder:
        return "同じ名前のフォルダ以外のものがあります";
    case TArchiveIssue::kCannotCreate:
        return "フォルダを作成できません";
    case TArchiveIssue::kCannotWrite:
        return "ファイルを書き込めません";
    case TArchiveIssue::kDriveName:
        return "ドライブ名と読める名前です";
    case TArchiveIssue::kChanged:
        return "読み込み中にサイズが変わりました";
    case TArchiveIssue::kOutOfMemory:
        return "メモリが足りません";
    }
    return "";
}

namespace {

// Splits a code page 932 entry name at its "\" separators. A lead byte and the byte after it are
// one character, so the 0x5C second byte of 表 (95 5C) or ソ (83 5C) separates nothing.
std::vector<std::string> SplitEntryName(const std::string& name) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(name[i]);
        if (IsCp932LeadByte(b) && i + 1 < name.size()) {
            parts.back() += name[i];
            parts.back() += name[++i];
        } else if (b == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += name[i];
        }
    }
    return parts;
}

bool HasWildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

std::vector<std::string> SplitDiskPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = path.find('/', pos);
        parts.push_back(path.substr(pos, slash == std::string::npos ? slash : slash - pos));
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return parts;
}

bool PathTaken(const std::string& path) {
    return FileExists(path) || DirectoryExists(path);
}

} // namespace

std::string FreeNumberedName(const std::string& folder, const std::string& stem,
                             const std::string& ext) {
    for (int n = 0; n <= 255; ++n) {
        const std::string candidate = stem + std::to_string(n) + ext;
        if (!PathTaken(JoinPath(folder, candidate))) return candidate;
    }
    return std::string();
}

// ---- names ---------------------------------------------------------------------------------

bool TArchiver::EntryNameToDisk(const std::string& entryName, std::string& diskPath,
                                std::string& error) {
    TArchiveIssue issue = TArchiveIssue::kUnsafeName;
    const bool ok = EntryNameToDisk(entryName, diskPath, issue);
    error = ok ? std::string() : ArchiveIssueText(issue);
    return ok;
}

bool TArchiver::EntryNameToDisk(const std::string& entryName, std::string& diskPath,
                                TArchiveIssue& issue) {
    diskPath.clear();
    issue = TArchiveIssue::kUnsafeName;
    if (entryName.empty()) return false;
    // Absolute names and names carrying a drive ("X:") would leave the restore folder.
    if (entryName[0] == '\\' || entryName[0] == '/') return false;
    if (entryName.size() >= 2 && entryName[1] == ':') {
        issue = TArchiveIssue::kDriveName;
        return false;
    }
    for (const std::string& part : SplitEntryName(entryName)) {
        if (part.empty() || part == "." || part == "..") return false;
        // "/" is a separator here and NUL ends a path: neither may hide inside a part. Neither
        // byte can be the second byte of a double-byte character.
        if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
            return false;
    }
    // The whole name in one conversion, equal to converting part by part and joining with "/":
    // the parts end on character boundaries, and only a separator byte becomes U+005C.
    std::string result;
    if (!Cp932ToUtf8(entryName, result)) {
        issue = TArchiveIssue::kBadName;
        return false;
    }
    std::replace(result.begin(), result.end(), '\\', '/');
    diskPath = std::move(result);
    return true;
}

bool TArchiver::DiskNameToEntry(const std::string& diskPath, std::string& entryName,
                                std::string& error) {
    entryName.clear();
    std::string result;
    for (const std::string& part : SplitDiskPath(diskPath)) {
        if (part.find('\\') != std::string::npos) {
            error = ArchiveIssueText(TArchiveIssue::kBackslash);
            return false;
        }
        std::string cp932, back;
        // The way back must give the same name: a character that code page 932 only
        // approximates would come back as another name.
        if (!Utf8ToCp932(part, cp932) || !Cp932ToUtf8(cp932, back) || back != part) {
            error = ArchiveIssueText(TArchiveIssue::kNotCp932);
            return false;
        }
        if (!result.empty()) result += '\\';
        result += cp932;
    }
    if (result.size() > static_cast<std::size_t>(kMaxEntryNameLength)) {
        error = ArchiveIssueText(TArchiveIssue::kNameTooLong);
        return false;
    }
    entryName = std::move(result);
    error.clear();
    return true;
}

std::string TArchiver::EntryDisplayName(const TFileHeader& header) const {
    // Escaped, so that no byte of a hostile name acts on a terminal or splits a line; a name
    // that cannot be carried over shows its own bytes, escaped alike.
    std::string disk, error;
    return EscapedName(EntryNameToDisk(header.EntryName, disk, error) ? disk : header.EntryName);
}

void TArchiver::AddMessage(std::int32_t index, const std::string& name, TArchiveIssue issue,
                           const std::string& detail) {
    std::string text = ArchiveIssueText(issue);
    if (!detail.empty()) text += " (" + detail + ")";
    Messages_.push_back(TArchiveMessage{index, name, std::move(text), issue, detail});
}

namespace {

// The observer's view of Build and Restore: the entries' file sizes laid end to end. Next
// checks before an entry and points the coder's observer at that entry's slice, so a file
// coded in many blocks reports inside itself; the coder's own observer comes back at the end.
class TEntryProgress {
public:
    TEntryProgress(TProgressObserver* observer, TCompress& coder,
                   const std::vector<TFileHeader>& headers, std::int32_t count)
        : Observer_(observer), Coder_(coder), Saved_(coder.Observer()) {
        for (std::int32_t i = 0; i < count; ++i)
            Total_ += headers[static_cast<std::size_t>(i)].FileSize;
    }
    ~TEntryProgress() { Coder_.SetObserver(Saved_); }
    TEntryProgress(const TEntryProgress&) = delete;
    TEntryProgress& operator=(const TEntryProgress&) = delete;

    void Next(const TFileHeader& header) {
        if (Observer_ == nullptr) return;
        Done_ += Pending_;
        CheckProgress(Observer_, Done_, Total_);
        Pending_ = header.IsFolder() ? 0 : header.FileSize;
        Slice_ = TProgressSlice(Observer_, Done_, Pending_, Total_);
        Coder_.SetObserver(&Slice_);
    }

private:
    TProgressObserver* Observer_;
    TCompress& Coder_;
    TProgressObserver* Saved_;
    std::int64_t Total_ = 0, Done_ = 0, Pending_ = 0;
    TProgressSlice Slice_{nullptr, 0, 0, 0};
};

} // namespace

void TArchiver::Progress(std::int32_t index, std::int32_t count, const TFileHeader& header) {
    if (OnProgress_) OnProgress_(index, count, EntryDisplayName(header));
}

// ---- creation and reset ------------------------------------------------------------------

TArchiver::TArchiver()
    : ArchiveStream_(std::make_unique<TBitStream>()), Compressor_(std::make_unique<TCompress>()) {
    ArchiveStream_->SetLowBitFirst(true);
    MakeCrcTable();
}

TArchiver::~TArchiver() {
    // Clear is virtual; a derived class is gone by now, so this runs the base version.
    TArchiver::Clear();
}

void TArchiver::Clear() {
    Sources_.clear();
    ArchiveFile_.clear();
    Headers_.clear();
    EntryOffsets_.clear();
    HeaderCount_ = 0;
    ArchiveStream_->Clear();
    ArchiveStream_->SetBitPosition(0);
    Compressor_->Clear();
    TotalSize_ = 0;
    ArchiveSize_ = 0;
    ElapsedTime_ = 0;
    Messages_.clear();
    Results_.clear();
}

// ---- CRC-32 --------------------------------------------------------------------------------

void TArchiver::MakeCrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t x = i;
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
        CrcTable_[i] = x;
    }
}

// The byte loop over CrcTable, x = CrcTable[(x ^ b) & 255] ^ (x >> 8), computed by the
// library's one CRC-32 (crc32.h), which folds many bytes at a time and equals that loop on
// every input.
std::uint32_t TArchiver::StreamCrc(const TMemoryStream& stream) {
    return Crc32(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

// ---- headers ---------------------------------------------------------------------------------

std::int32_t TArchiver::WriteHeader(const TFileHeader& header) {
    std::vector<std::uint8_t> bytes;
    PackFileHeader(header, bytes);
    return static_cast<std::int32_t>(
        ArchiveStream_->Write(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

std::int32_t TArchiver::ReadHeader(TFileHeader& header) {
    // The bytes from Position on, as far as a header can reach; the count tells how many of
    // them the header took.
    const std::int64_t position = ArchiveStream_->Position();
    const std::int64_t left = std::max<std::int64_t>(ArchiveStream_->Size() - position, 0);
    const std::size_t reach =
        static_cast<std::size_t>(std::min<std::int64_t>(left, kFileHeaderFixedSize + 32767));
    const std::int32_t count = UnpackFileHeader(
        ArchiveStream_->Memory() + std::min(position, ArchiveStream_->Size()), reach, header);
    ArchiveStream_->SetPosition(position + count);
    return count;
}

std::int32_t TArchiver::ReadHeaders() {
    Headers_.clear();
    EntryOffsets_.clear();
    if (DirectoryExists(ArchiveFile_)) return 0;
    ArchiveStream_->LoadFromFile(ArchiveFile_);
    ArchiveStream_->SetPosition(0);
    while (ArchiveStream_->Position() < ArchiveStream_->Size()) {
        const std::int64_t offset = ArchiveStream_->Position();
        TFileHeader header;
        const std::int32_t n = ReadHeader(header);
        if (!HeaderScansSound(header, n)) {
            Headers_.clear();
            EntryOffsets_.clear();
            return 0;
        }
        Headers_.push_back(std::move(header));
        EntryOffsets_.push_back(offset);
        ArchiveStream_->SetPosition(ArchiveStream_->Position() + Headers_.back().DataSize());
    }
    return static_cast<std::int32_t>(Headers_.size());
}

// ---- queries -------------------------------------------------------------------------------

std::int32_t TArchiver::GetHeaderCount() {
    HeaderCount_ = static_cast<std::int32_t>(Headers_.size());
    return HeaderCount_;
}

void TArchiver::GetHeader(std::int32_t i, TFileHeader& header) {
    const std::int32_t count = GetHeaderCount();
    if (i < 0 || i >= count) RaiseListIndexError(i, count);
    header = Headers_[static_cast<std::size_t>(i)];
}

std::uint32_t TArchiver::GetTotalSize() {
    std::uint32_t sum = 0;
    for (const auto& h : Headers_) sum += h.FileSize;
    TotalSize_ = sum;
    return sum;
}

std::uint32_t TArchiver::GetArchiveSize() {
    std::uint32_t sum = 0;
    for (const auto& h : Headers_)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(h.HeaderSize)) + h.PackedSize;
    ArchiveSize_ = sum;
    return sum;
}

std::string TArchiver::ElapsedText() const {
    return ElapsedTimeText(ElapsedTime_);
}

std::string GetSpecialFolderPath(int folderId) {
    return folderId == 0 ? DesktopFolderPath() : std::string();
}

std::string TArchiver::GetDesktopFolder() {
    DesktopFolder_ = GetSpecialFolderPath(0);
    return DesktopFolder_;
}

// ---- folders and names ---------------------------------------------------------------------

void TArchiver::SetArchiveFolder(const std::string& path) {
    ArchiveFolder_ = path.empty() ? GetDesktopFolder() : path;
}

void TArchiver::SetRestoreFolder(const std::string& path) {
    RestoreFolder_ = path.empty() ? GetDesktopFolder() : path;
}

void TArchiver::SetArchiveName(const std::string& name) {
    if (!name.empty()) {
        ArchiveName_ = ExtractFileName(name);
    } else if (FindBaseFolder().empty() || Headers_.empty()) {
        ArchiveName_.clear();
    } else if (!HasWildcard(Sources_[0])) {
        ArchiveName_ = ChangeFileExt(ExtractFileName(Sources_[0]), ".cps");
    } else {
        const TFileHeader* chosen = &Headers_[0];
        for (const auto& h : Headers_) {
            if (!h.IsFolder() && SplitEntryName(h.EntryName).size() == 1) {
                chosen = &h;
                break;
            }
        }
        std::string disk, error;
        EntryNameToDisk(chosen->EntryName, disk, error);
        ArchiveName_ = disk.empty() ? std::string() : ChangeFileExt(ExtractFileName(disk), ".cps");
    }
    SetArchiveFolder(ArchiveFolder_);
    if (!OverwriteArchive_ && !ArchiveName_.empty() &&
        PathTaken(JoinPath(ArchiveFolder_, ArchiveName_))) {
        const std::string ext = ExtractFileExt(ArchiveName_);
        ArchiveName_ = FreeNumberedName(
            ArchiveFolder_, ArchiveName_.substr(0, ArchiveName_.size() - ext.size()), ext);
    }
}

void TArchiver::SetRestoreSubFolder(const std::string& name) {
    if (!MakeSubFolder_) {
        RestoreSubFolder_.clear();
        return;
    }
    std::string candidate;
    if (name.empty()) {
        const std::string file = ExtractFileName(ArchiveFile_);
        candidate = file.substr(0, file.size() - ExtractFileExt(file).size());
    } else {
        candidate = ExtractFileName(name);
    }
    RestoreSubFolder_ = candidate;
    SetRestoreFolder(RestoreFolder_);
    if (RestoreSubFolder_.empty()) return;
    if (PathTaken(JoinPath(RestoreFolder_, RestoreSubFolder_)))
        RestoreSubFolder_ = FreeNumberedName(RestoreFolder_, candidate, "");
}

void TArchiver::SetArchiveFile(const std::string& path) {
    ArchiveFile_ = path;
    if (ReadHeaders() == 0) ArchiveFile_.clear();
}

// ---- gathering -----------------------------------------------------------------------------

std::string TArchiver::FindBaseFolder() {
    BaseFolder_.clear();
    if (Sources_.empty()) return std::string();
    for (const auto& s : Sources_)
        if (s.empty() || s == "/" || s[0] == '.') return std::string();
    const std::string base = ExtractFileDir(Sources_[0]);
    for (std::size_t i = 1; i < Sources_.size(); ++i)
        if (ExtractFileDir(Sources_[i]) != base) return std::string();
    BaseFolder_ = base;
    return base;
}

TFileHeader TArchiver::MakeHeader(const std::string& folder, const TSearchRec& rec) {
    std::string prefix;
    if (folder != BaseFolder_) {
        const std::string base = IncludeTrailingSlash(BaseFolder_);
        prefix =
            (folder.compare(0, base.size(), base) == 0 ? folder.substr(base.size()) : folder) + "/";
    }
    TFileHeader h;
    std::string error;
    if (!DiskNameToEntry(prefix + rec.SrName, h.EntryName, error)) h.EntryName.clear();
    h.NameLength = static_cast<std::int16_t>(h.EntryName.size());
    h.HeaderSize = static_cast<std::int16_t>(h.NameLength + kFileHeaderFixedSize);
    std::memcpy(h.Magic, kArchiveMagic, 5);
    h.Compressed = CompressFiles_;
    h.PackedSize = static_cast<std::uint32_t>(rec.SrSize);
    h.FileSize = static_cast<std::uint32_t>(rec.SrSize);
    h.HasCrc = UseCrc_;
    h.Crc = 0;
    h.FileDate = static_cast<std::uint32_t>(rec.SrTime);
    h.Attributes = static_cast<std::uint8_t>(rec.SrAttr);
    return h;
}

namespace {

// The (device, inode) of a folder, to notice a folder reached again through a link.
bool FolderIdentity(const std::string& path, std::pair<std::uint64_t, std::uint64_t>& id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

// A name taken from the disk that is no UTF-8 text (the system allows any bytes but "/").
bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

} // namespace

bool TArchiver::AddEntry(const std::string& folder, const TSearchRec& rec) {
    const std::string path = JoinPath(folder, rec.SrName);
    if (!rec.IsFolder() && rec.FindData.nFileSizeHigh != 0) {
        AddMessage(-1, path, TArchiveIssue::kTooLarge);
        return false;
    }
    if (!IsValidUtf8(rec.SrName)) {
        AddMessage(-1, path, TArchiveIssue::kNotUtf8);
        return false;
    }
    TFileHeader h = MakeHeader(folder, rec);
    std::string disk, why;
    if (!h.EntryName.empty() && !EntryNameToDisk(h.EntryName, disk, why)) {
        // Legal on disk but not in the archive, where "X:" first is a drive: every restore
        // would refuse it.
        AddMessage(-1, path, TArchiveIssue::kDriveName);
        return false;
    }
    if (h.EntryName.empty()) {
        const std::string base = IncludeTrailingSlash(BaseFolder_);
        std::string entry, error;
        DiskNameToEntry(path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path,
                        entry, error);
        TArchiveIssue issue = TArchiveIssue::kNotCp932;
        for (TArchiveIssue named : {TArchiveIssue::kBackslash, TArchiveIssue::kNameTooLong})
            if (error == ArchiveIssueText(named)) issue = named;
        AddMessage(-1, path, issue);
        return false;
    }
    Headers_.push_back(std::move(h));
    return true;
}

void TArchiver::AddFound(const std::string& path, TSearchRecs& list, bool isSource) {
    TSearchRec rec;
    int err = 0;
    switch (ExamineEntry(path, FollowLinks_, rec, err)) {
    case TEntryKind::kFile:
    case TEntryKind::kFolder:
        list.AddRec(rec);
        return;
    case TEntryKind::kMissing:
        AddMessage(-1, path, isSource ? TArchiveIssue::kMissing : TArchiveIssue::kGone);
        return;
    case TEntryKind::kLink:
        AddMessage(-1, path, TArchiveIssue::kLink);
        return;
    case TEntryKind::kDanglingLink:
        AddMessage(-1, path, TArchiveIssue::kDanglingLink);
        return;
    case TEntryKind::kOther:
        AddMessage(-1, path, TArchiveIssue::kNotRegular);
        return;
    case TEntryKind::kUnreadable:
        AddMessage(-1, path, TArchiveIssue::kUnreadable, std::strerror(err));
        return;
    }
}

std::int32_t TArchiver::Gather() {
    Headers_.clear();
    EntryOffsets_.clear();
    Messages_.clear();
    GatherVisited_.clear();
    const std::string base = FindBaseFolder();
    if (base.empty()) return 0;
    const std::string dir = IncludeTrailingSlash(base);
    TSearchRecs list;
    for (const auto& source : Sources_) {
        const std::string name = ExtractFileName(source);
        // Names beginning with "." are left out at the top level, as a shell's "*" leaves them
        // out: by the selection rule, not as a failure.
        if (!HasWildcard(name)) {
            if (name.empty() || name[0] != '.') AddFound(source, list, true);
            continue;
        }
        std::vector<std::string> names;
        int err = 0;
        if (!ListFolderNames(ExtractFileDir(source), names, err)) {
            AddMessage(-1, ExtractFileDir(source),
                       err == ENOENT || err == ENOTDIR ? TArchiveIssue::kMissing
                                                       : TArchiveIssue::kUnreadable,
                       err == ENOENT || err == ENOTDIR ? "" : std::strerror(err));
            continue;
        }
        for (const std::string& found : names)
            if (found[0] != '.' && MatchesMask(found, name, ExactCaseMasks_))
                AddFound(JoinPath(ExtractFileDir(source), found), list, false);
    }
    list.SortRecs();
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TSearchRec& rec = list.Rec(i);
        if (!AddEntry(base, rec)) continue;
        if (rec.IsFolder()) AddFolder(dir + rec.SrName);
    }
    GatherVisited_.clear();
    return static_cast<std::int32_t>(Headers_.size());
}

std::int32_t TArchiver::AddFolder(const std::string& folder) {
    if (folder.empty()) return 0;
    const std::string dir = IncludeTrailingSlash(folder);
    const std::size_t before = Headers_.size();
    // A link that leads back to a folder being walked would make the walk endless.
    std::pair<std::uint64_t, std::uint64_t> id;
    const bool known = FolderIdentity(folder, id);
    if (known && !GatherVisited_.insert(id).second) {
        AddMessage(-1, folder, TArchiveIssue::kLinkLoop);
        return 0;
    }
    std::vector<std::string> names;
    int err = 0;
    if (!ListFolderNames(folder, names, err))
        AddMessage(-1, folder, TArchiveIssue::kUnreadable, std::strerror(err));
    // As the search list fills itself: the sub-folders, then the files, each in the order the
    // system lists them; then sorted by name with the folders first.
    TSearchRecs found;
    for (const std::string& name : names) AddFound(dir + name, found, false);
    TSearchRecs list;
    for (int pass = 0; pass < 2; ++pass)
        for (std::int32_t i = 0; i < found.Count(); ++i)
            if (found.Rec(i).IsFolder() == (pass == 0)) list.AddRec(found.Rec(i));
    list.SortRecs();
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TSearchRec& rec = list.Rec(i);
        if (!AddEntry(folder, rec)) continue;
        if (rec.IsFolder()) AddFolder(dir + rec.SrName);
    }
    if (known) GatherVisited_.erase(id);
    return static_cast<std::int32_t>(Headers_.size() - before);
}

// ---- building ------------------------------------------------------------------------------

bool TArchiver::StoreEntry(std::int32_t i) {
    if (i < 0 || i >= GetHeaderCount()) return false;
    TFileHeader h = Headers_[static_cast<std::size_t>(i)];
    std::string rel, error;
    if (!EntryNameToDisk(h.EntryName, rel, error)) {
        AddMessage(i, EntryDisplayName(h), TArchiveIssue::kUnsafeName);
        return false;
    }
    const std::string path = JoinPath(BaseFolder_, rel);
    if (h.IsFolder()) {
        if (!DirectoryExists(path)) {
            AddMessage(i, rel, TArchiveIssue::kGone);
            return false;
        }
        WriteHeader(h);
        return true;
    }
    if (!FileExists(path)) {
        AddMessage(i, rel, TArchiveIssue::kGone);
        return false;
    }
    TBitStream& in = Compressor_->InStream();
    in.LoadFromFile(path);
    // The header describes what was loaded: the file may have changed since it was gathered.
    if (static_cast<std::uint64_t>(in.Size()) > 0xFFFFFFFFu) {
        AddMessage(i, rel, TArchiveIssue::kTooLarge);
        in.Clear();
        return false;
    }
    h.FileSize = static_cast<std::uint32_t>(in.Size());
    if (h.Compressed) {
        const std::int64_t packed = Compressor_->Encode();
        if (static_cast<std::uint64_t>(packed) > 0xFFFFFFFFu) {
            AddMessage(i, rel, TArchiveIssue::kTooLarge);
            return false;
        }
        h.PackedSize = static_cast<std::uint32_t>(packed);
        h.Crc = h.HasCrc ? StreamCrc(in) : 0;
        Headers_[static_cast<std::size_t>(i)] = h;
        WriteHeader(h);
        ArchiveStream_->Write(Compressor_->OutStream().Memory(), h.PackedSize);
    } else {
        h.PackedSize = h.FileSize;
        h.Crc = 0;
        Headers_[static_cast<std::size_t>(i)] = h;
        WriteHeader(h);
        ArchiveStream_->Write(in.Memory(), h.FileSize);
    }
    return true;
}

bool TArchiver::SaveArchive(const std::string& path) {
    std::string error;
    if (!WriteFileAtomically(path, ArchiveStream_->Memory(),
                             static_cast<std::uint64_t>(ArchiveStream_->Size()), OverwriteArchive_,
                             error))
        RaiseFileCreateError(path);
    return true;
}

std::int32_t TArchiver::Build() {
    const std::uint32_t start = GetTickCount();
    auto finish = [&](std::int32_t result) {
        ElapsedTime_ = GetTickCount() - start;
        return result;
    };
    const std::int32_t n = Gather();
    if (n == 0) return finish(0);
    SetArchiveName(ArchiveName_);
    if (ArchiveName_.empty()) return finish(0);
    SetArchiveFolder(ArchiveFolder_);
    if (!DirectoryExists(ArchiveFolder_) && !CreateDir(ArchiveFolder_)) return finish(0);
    const std::string target = JoinPath(ArchiveFolder_, ArchiveName_);
    if (!OverwriteArchive_ && PathTaken(target)) return finish(0);
    if (DirectoryExists(target)) return finish(0);
    ArchiveStream_->Clear();
    std::int32_t count = 0;
    TEntryProgress progress(Observer_, *Compressor_, Headers_, n);
    for (std::int32_t i = 0; i < n; ++i) {
        Progress(i, n, Headers_[static_cast<std::size_t>(i)]);
        progress.Next(Headers_[static_cast<std::size_t>(i)]);
        if (StoreEntry(i) && !Headers_[static_cast<std::size_t>(i)].IsFolder()) ++count;
    }
    SaveArchive(target);
    return finish(count);
}

// ---- restoring -----------------------------------------------------------------------------

bool TArchiver::ExtractEntry(std::int32_t i, TMemoryStream& out, std::string& error) {
    out.Clear();
    if (i < 0 || i >= GetHeaderCount()) {
        error = Format("%d is not within the valid range of %d..%d", i, 0, HeaderCount_ - 1);
        return false;
    }
    const TFileHeader& h = Headers_[static_cast<std::size_t>(i)];
    if (h.IsFolder()) return true;
    const std::int64_t offset = static_cast<std::size_t>(i) < EntryOffsets_.size()
                                    ? EntryOffsets_[static_cast<std::size_t>(i)]
                                    : ArchiveStream_->Position();
    const std::int64_t dataStart = offset + h.HeaderSize;
    const std::int64_t size = h.DataSize();
    if (offset < 0 || dataStart + size > ArchiveStream_->Size()) {
        error = ArchiveIssueText(TArchiveIssue::kPastEnd);
        return false;
    }
    const std::uint8_t* data = ArchiveStream_->Memory() + dataStart;
    if (!h.Compressed) {
        if (size > 0) out.Write(data, size);
        out.SetPosition(0);
        return true;
    }
    Compressor_->Clear();
    TBitStream& in = Compressor_->InStream();
    if (size > 0) in.Write(data, size);
    in.SetPosition(0);
    // The entry may not decode to more than FileSize: a bomb stops at once, within that.
    const std::int64_t ownLimit = Compressor_->DecodeLimit();
    Compressor_->SetDecodeLimit(h.FileSize);
    std::string failure;
    try {
        Compressor_->Decode();
    } catch (const EDecodeLimit&) {
        failure = ArchiveIssueText(TArchiveIssue::kSizeMismatch);
    } catch (const Exception& e) {
        failure =
            std::string(ArchiveIssueText(TArchiveIssue::kCannotDecode)) + " (" + e.what() + ")";
    } catch (const std::bad_alloc&) {
        failure = std::string(ArchiveIssueText(TArchiveIssue::kCannotDecode)) + " (" +
                  EOutOfMemory().Message() + ")";
    }
    Compressor_->SetDecodeLimit(ownLimit);
    if (!failure.empty()) {
        error = failure;
        Compressor_->Clear();
        return false;
    }
    TBitStream& decoded = Compressor_->OutStream();
    if (decoded.Size() != static_cast<std::int64_t>(h.FileSize)) {
        error = ArchiveIssueText(TArchiveIssue::kSizeMismatch);
        return false;
    }
    const std::uint32_t crc = h.HasCrc ? StreamCrc(decoded) : h.Crc;
    if (crc != h.Crc) {
        error = ArchiveIssueText(TArchiveIssue::kCrcMismatch);
        return false;
    }
    out.SwapContents(decoded);
    out.SetPosition(0);
    return true;
}

std::int32_t TArchiver::RestoreEntry(std::int32_t i) {
    if (i < 0 || i >= GetHeaderCount()) return kRestoreFailed;
    const TFileHeader h = Headers_[static_cast<std::size_t>(i)];
    const std::int64_t offset = static_cast<std::size_t>(i) < EntryOffsets_.size()
                                    ? EntryOffsets_[static_cast<std::size_t>(i)]
                                    : ArchiveStream_->Position();
    const std::int64_t dataEnd = offset + h.HeaderSize + static_cast<std::int64_t>(h.DataSize());
    // Whatever happens below, the stream ends at the next entry's header.
    ArchiveStream_->SetPosition(dataEnd);
    const std::string shown = EntryDisplayName(h);
    if (!h.IsFolder() && dataEnd > ArchiveStream_->Size()) {
        AddMessage(i, shown, TArchiveIssue::kPastEnd);
        return kRestoreFailed;
    }
    // The entry's bytes as the tool's reader would meet them in a file.
    const std::int64_t size = ArchiveStream_->Size();
    const std::int64_t from = std::min(std::max<std::int64_t>(offset, 0), size);
    TArchiveReader reader(ArchiveStream_->Memory() + from, static_cast<std::size_t>(size - from));
    TFileHeader again;
    if (!reader.Next(again)) {
        AddMessage(i, shown, TArchiveIssue::kPastEnd);
        return kRestoreFailed;
    }
    std::unique_ptr<TRestoreTarget> own;
    TRestoreTarget* target = Target_.get();
    if (target == nullptr) {
        std::string base = IncludeTrailingSlash(RestoreFolder_);
        if (!RestoreSubFolder_.empty()) base += RestoreSubFolder_;
        own = std::make_unique<TRestoreTarget>(base, OverwriteFiles_, false);
        target = own.get();
    }
    TArchiveIssue issue = TArchiveIssue::kUnreadable;
    std::string detail;
    const std::int32_t result = target->RestoreEntry(h, *Compressor_, reader.Data(), issue, detail);
    if (result == kRestoreFailed || result == kRestoreSkipped) AddMessage(i, shown, issue, detail);
    return result;
}

std::int32_t TArchiver::Restore() {
    const std::uint32_t start = GetTickCount();
    auto finish = [&](std::int32_t result) {
        ElapsedTime_ = GetTickCount() - start;
        return result;
    };
    Messages_.clear();
    Results_.clear();
    if (ArchiveFile_.empty() || GetHeaderCount() == 0) return finish(0);
    SetRestoreFolder(RestoreFolder_);
    if (!DirectoryExists(RestoreFolder_) && !CreateDir(RestoreFolder_)) return finish(0);
    SetRestoreSubFolder(RestoreSubFolder_);
    if (MakeSubFolder_) {
        if (RestoreSubFolder_.empty()) return finish(0);
        const std::string sub = JoinPath(RestoreFolder_, RestoreSubFolder_);
        if (PathTaken(sub) || !CreateDir(sub)) return finish(0);
    }
    ArchiveStream_->SetPosition(0);
    std::string base = IncludeTrailingSlash(RestoreFolder_);
    if (!RestoreSubFolder_.empty()) base += RestoreSubFolder_;
    // The folders stay open from one entry to the next; whatever passes out, they are closed
    // (and given their times) on the way.
    struct TTargetScope {
        std::unique_ptr<TRestoreTarget>& Target;
        ~TTargetScope() { Target.reset(); }
    } scope{Target_};
    Target_ = std::make_unique<TRestoreTarget>(base, OverwriteFiles_, false);
    std::int32_t count = 0;
    const std::int32_t n = HeaderCount_;
    TEntryProgress progress(Observer_, *Compressor_, Headers_, n);
    for (std::int32_t i = 0; i < n; ++i) {
        Progress(i, n, Headers_[static_cast<std::size_t>(i)]);
        progress.Next(Headers_[static_cast<std::size_t>(i)]);
        const std::int32_t r = RestoreEntry(i);
        Results_.push_back(r);
        if (r == kRestoreFile) ++count;
    }
    Target_->Finish();
    return finish(count);
}

} // namespace cps
