// TSearchRecs: the file search list (folder pass, file pass, sort) and the drive list.
#include "cps/search_recs.h"

#include "cps/errors.h"

#include <algorithm>

namespace cps {

namespace {

std::string LowerAsciiName(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

std::int32_t CompareByName(const TSearchRec& a, const TSearchRec& b) {
    const int c = LowerAsciiName(a.SrName).compare(LowerAsciiName(b.SrName));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::int32_t CompareBySize(const TSearchRec& a, const TSearchRec& b) {
    return a.SrSize > b.SrSize ? 1 : a.SrSize < b.SrSize ? -1 : 0;
}

std::int32_t CompareByTime(const TSearchRec& a, const TSearchRec& b) {
    // The difference of the two 32-bit values, wrapping as 32-bit integers do.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a.SrTime) -
                                     static_cast<std::uint32_t>(b.SrTime));
}

bool PathFolderExists(const std::string& path) {
    const std::string full = ExpandFileName(path);
    if (full.empty() || full[0] != '/') return false;
    const std::size_t slash = full.rfind('/');
    if (slash == 0) return DirectoryExists("/");
    return DirectoryExists(full.substr(0, slash));
}

void TSearchRecs::SetSearchPath(const std::string& path) {
    if (path == SearchPath_) return;
    if (!path.empty() && !PathFolderExists(path)) return;
    SearchPath_ = path;
    FullPath_ = path.empty() ? std::string() : ExpandFileName(path);
    Refresh();
}

void TSearchRecs::Refresh() {
    Clear();
    if (!FullPath_.empty()) {
        const std::size_t slash = FullPath_.rfind('/');
        AddMatches(FullPath_.substr(0, slash + 1) + "*.*", true);
        AddMatches(FullPath_, false);
        SortRecs();
    } else {
        Items_ = ListDrives();
    }
    Items_.shrink_to_fit();
}

void TSearchRecs::AddMatches(const std::string& pattern, bool folderPass) {
    std::vector<TSearchRec> found;
    if (!FindFiles(pattern, SearchAttr, found)) return;
    for (auto& rec : found) {
        if (rec.IsFolder()) {
            if (!folderPass) continue;
            if (!IncludeDots && (rec.SrName == "." || rec.SrName == "..")) continue;
        } else if (folderPass) {
            continue;
        }
        Items_.push_back(std::move(rec));
    }
}

std::int32_t TSearchRecs::AddRec(const TSearchRec& rec) {
    Items_.push_back(rec);
    return Count() - 1;
}

const TSearchRec& TSearchRecs::Rec(std::int32_t i) const {
    if (i < 0 || i >= Count()) RaiseListIndexError(i, Count());
    return Items_[static_cast<std::size_t>(i)];
}

void TSearchRecs::GetRec(std::int32_t i, TSearchRec& rec) const {
    rec = Rec(i);
}

void TSearchRecs::DeleteRec(std::int32_t i) {
    if (i < 0 || i >= Count()) RaiseListIndexError(i, Count());
    Items_.erase(Items_.begin() + i);
}

void TSearchRecs::Clear() {
    while (!Items_.empty()) Items_.pop_back();
}

void TSearchRecs::SortRecs() {
    if (Count() <= 1 || (SortFlags & (sfByName | sfBySize | sfByTime)) == 0) return;
    std::int32_t (*compare)(const TSearchRec&, const TSearchRec&) =
        (SortFlags & sfByName)   ? CompareByName
        : (SortFlags & sfBySize) ? CompareBySize
                                 : CompareByTime;
    // Entries equal under the key (a.txt and A.TXT, both possible here) are ordered by their
    // bytes, so the result does not depend on the order the folder happens to list them in.
    // Times are compared as signed numbers: the wrapping difference CompareByTime returns is no
    // consistent order when two stamps lie more than 2^31 apart, which a sort must not be given.
    const bool byTime = compare == CompareByTime;
    std::sort(Items_.begin(), Items_.end(),
              [compare, byTime](const TSearchRec& a, const TSearchRec& b) {
                  const std::int32_t c =
                      byTime ? (a.SrTime > b.SrTime) - (a.SrTime < b.SrTime) : compare(a, b);
                  return c != 0 ? c < 0 : a.SrName < b.SrName;
              });
    if (SortFlags & sfReverse) Reverse();
    if (SortFlags & sfFoldersFirst) FoldersFirst();
}

void TSearchRecs::Reverse() {
    std::reverse(Items_.begin(), Items_.end());
}

void TSearchRecs::FoldersFirst() {
    std::stable_partition(Items_.begin(), Items_.end(),
                          [](const TSearchRec& r) { return r.IsFolder(); });
}

} // namespace cps
