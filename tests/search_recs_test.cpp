// TSearchRecs: the folder pass and the file pass, the sort keys and flags, the stable folders-
// first partition, the range errors, and search paths that are ignored.
#include "cps/errors.h"
#include "cps/search_recs.h"
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cps {
namespace {

std::vector<std::string> Names(const TSearchRecs& list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Rec(i).SrName);
    return names;
}

TSearchRec Rec(const std::string& name, bool folder = false, std::int32_t size = 0,
               std::int32_t time = 0) {
    TSearchRec r;
    r.SrName = name;
    r.SrAttr = static_cast<std::int32_t>(folder ? faDirectory : faArchive);
    r.SrSize = size;
    r.SrTime = time;
    return r;
}

class SearchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cps-search-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The documented example: a.txt, B.TXT, x.pas and the sub-folder Old; and a second
        // folder, so that the folder order shows.
        for (const char* f : {"a.txt", "B.TXT", "x.pas", "c.txt"})
            std::ofstream(dir_ + "/" + f) << f;
        mkdir((dir_ + "/Old").c_str(), 0755);
        mkdir((dir_ + "/new").c_str(), 0755);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(SearchFolder, FoldersWhateverTheMaskThenMatchingFiles) {
    TSearchRecs list;
    list.SetSearchPath(dir_ + "/*.txt");
    EXPECT_EQ(list.FullPath(), dir_ + "/*.txt");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"new", "Old", "a.txt", "B.TXT", "c.txt"}));
}

TEST_F(SearchFolder, SortFlags) {
    struct {
        std::uint32_t flags;
        std::vector<std::string> names; // empty: as Refresh added them
    } cases[] = {
        {sfByName | sfFoldersFirst, {"new", "Old", "a.txt", "B.TXT", "c.txt", "x.pas"}},
        {sfReverse | sfByName | sfFoldersFirst, {"Old", "new", "x.pas", "c.txt", "B.TXT", "a.txt"}},
        {sfByName, {"a.txt", "B.TXT", "c.txt", "new", "Old", "x.pas"}},
        {sfReverse | sfByName, {"x.pas", "Old", "new", "c.txt", "B.TXT", "a.txt"}},
        {sfReverse, {}},
        {sfFoldersFirst, {}},
        {sfReverse | sfFoldersFirst, {}},
    };
    // The unsorted order: the folder pass's folders, then the file pass's files, each in the
    // order the system lists them.
    std::vector<std::string> unsorted;
    std::vector<TSearchRec> found;
    FindFiles(dir_ + "/*.*", faAnyFile, found);
    for (const auto& r : found)
        if (r.IsFolder() && r.SrName != "." && r.SrName != "..") unsorted.push_back(r.SrName);
    for (const auto& r : found)
        if (!r.IsFolder()) unsorted.push_back(r.SrName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        TSearchRecs list;
        list.SortFlags = c.flags;
        list.SetSearchPath(dir_ + "/*.*");
        EXPECT_EQ(Names(list), c.names.empty() ? unsorted : c.names);
    }
}

TEST_F(SearchFolder, DotsAndIgnoredSearchPaths) {
    TSearchRecs list;
    list.IncludeDots = true;
    list.SetSearchPath(dir_ + "/Old/*.*");
    EXPECT_EQ(Names(list), (std::vector<std::string>{".", ".."}));

    list.SetSearchPath(dir_ + "/*.pas");
    EXPECT_EQ(list.Count(), 5); // ., .., new, Old, x.pas
    // A missing folder is ignored: the previous search path and entries stay.
    list.SetSearchPath(dir_ + "/Missing/*.*");
    EXPECT_EQ(list.SearchPath(), dir_ + "/*.pas");
    EXPECT_EQ(list.Count(), 5);
    // The same search path again does not re-read the folder; Refresh does.
    std::ofstream(dir_ + "/y.pas") << "y";
    list.SetSearchPath(dir_ + "/*.pas");
    EXPECT_EQ(list.Count(), 5);
    list.Refresh();
    EXPECT_EQ(list.Count(), 6);
    // Directly below the root no folder test is needed.
    EXPECT_TRUE(PathFolderExists("/*.*"));
    EXPECT_FALSE(PathFolderExists(dir_ + "/Missing/*.*"));
    EXPECT_TRUE(PathFolderExists(dir_ + "/Old/*.*"));
}

TEST(SearchRecs, EmptySearchPathListsDrivesOnlyAfterAnother) {
    TSearchRecs list;
    list.SetSearchPath("");
    EXPECT_EQ(list.Count(), 0) << "equal to the current, empty search path";
    list.SetSearchPath("/*.*");
    ASSERT_GT(list.Count(), 0);
    list.SetSearchPath("");
    EXPECT_TRUE(list.FullPath().empty());
    ASSERT_GT(list.Count(), 0);
    EXPECT_GE(list.Rec(0).SrTime, 6) << "a drive record carries its kind";
}

TEST(SearchRecs, RangeErrors) {
    TSearchRecs list;
    TSearchRec r;
    try {
        list.GetRec(0, r);
        FAIL() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "0 is not within the valid range of 0..-1");
    }
    for (const char* n : {"a", "b", "c"}) list.AddRec(Rec(n));
    try {
        list.DeleteRec(5);
        FAIL() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "5 is not within the valid range of 0..2");
    }
    EXPECT_EQ(list.Count(), 3);
    list.DeleteRec(1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(SearchRecs, KeysAndStablePartition) {
    TSearchRecs list;
    list.AddRec(Rec("f1", false, 30, 0x30000000));
    list.AddRec(Rec("D1", true, 0, 0x10000000));
    list.AddRec(Rec("f2", false, -5, static_cast<std::int32_t>(0xF0000000))); // 2100: negative
    list.AddRec(Rec("d2", true, 0, 0x20000000));
    list.AddRec(Rec("f3", false, 7, 0x40000000));
    list.FoldersFirst();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"D1", "d2", "f1", "f2", "f3"}));

    list.SortFlags = sfBySize | sfByTime; // size wins over time
    list.SortRecs();
    EXPECT_EQ(Names(list)[0], "f2");
    EXPECT_EQ(Names(list).back(), "f1");
    list.SortFlags = sfByTime;
    list.SortRecs();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"f2", "D1", "d2", "f1", "f3"}));
    list.Reverse();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"f3", "f1", "d2", "D1", "f2"}));

    EXPECT_LT(CompareByName(Rec("ABC"), Rec("abd")), 0);
    EXPECT_EQ(CompareByName(Rec("表A"), Rec("表a")), 0);
    EXPECT_EQ(CompareBySize(Rec("a", false, -1), Rec("b", false, 1)), -1);
    EXPECT_EQ(CompareByTime(Rec("a", false, 0, 5), Rec("b", false, 0, 3)), 2);
}

} // namespace
} // namespace cps
