// TSearchRecs: a list of file search records. Given a search path "folder/mask" it holds every
// sub-folder of the folder (whatever the mask) and every file the mask selects, by default sorted
// by name with the folders first; given an empty search path, the mounted file systems as a
// drive list (platform/files.h). The archiver walks folders with it and orders its own sources'
// matches by filling a list by hand and sorting it.
//
// Name order. Names are compared after lowering A-Z only (UTF-8 multibyte characters stay as
// they are), then byte by byte. The locale collation of the desktop platform is not available
// here; the byte order of UTF-8 is the order of the code points, the same on every machine.
#pragma once

#include "cps/files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

constexpr std::uint32_t sfReverse = 1;
constexpr std::uint32_t sfByName = 2;
constexpr std::uint32_t sfBySize = 4;
constexpr std::uint32_t sfByTime = 8;
constexpr std::uint32_t sfFoldersFirst = 16;

std::int32_t CompareByName(const TSearchRec& a, const TSearchRec& b);
std::int32_t CompareBySize(const TSearchRec& a, const TSearchRec& b);
std::int32_t CompareByTime(const TSearchRec& a, const TSearchRec& b);

// True when the folder part of the search path (the text before its last "/") exists; a
// search path directly below the root "/" is accepted without a folder test.
bool PathFolderExists(const std::string& path);

class TSearchRecs {
public:
    TSearchRecs() = default;
    virtual ~TSearchRecs() = default;

    virtual void Reverse();
    virtual void FoldersFirst();
    virtual void Refresh();

    void SetSearchPath(const std::string& path);
    std::int32_t Count() const { return static_cast<std::int32_t>(Items_.size()); }
    std::int32_t AddRec(const TSearchRec& rec);
    void GetRec(std::int32_t i, TSearchRec& rec) const; // ERangeError outside 0..Count-1
    const TSearchRec& Rec(std::int32_t i) const;        // ERangeError outside 0..Count-1
    void DeleteRec(std::int32_t i);                     // ERangeError outside 0..Count-1
    void Clear();
    void SortRecs();

    const std::string& SearchPath() const { return SearchPath_; }
    const std::string& FullPath() const { return FullPath_; }
    std::uint32_t SearchAttr = faAnyFile;
    bool IncludeDots = false;
    std::uint32_t SortFlags = sfByName | sfFoldersFirst;

protected:
    void AddMatches(const std::string& pattern, bool folderPass);

    std::string SearchPath_;
    std::string FullPath_;
    std::vector<TSearchRec> Items_;
};

#pragma GCC visibility pop
} // namespace cps
