// The progress and cancel observer: every coder reports its input bytes at a coarse step, a
// stop raises ECancelled from inside Encode, Decode, Build and Restore, and the coder (or the
// archiver) afterwards writes the same bytes as one that was never stopped. A stopped archiver
// leaves no archive and no half-written restored file.
#include "cps/compress.h"
#include "cps/progress.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::MakeData;

// Records every report; asks to stop at report number `StopAt` (1-based; 0 never).
class TRecorder : public TProgressObserver {
public:
    explicit TRecorder(int stopAt = 0) : StopAt(stopAt) {}
    void OnProgress(std::int64_t done, std::int64_t total) override {
        Reports.push_back({done, total});
    }
    bool CancelRequested() override {
        return StopAt > 0 && static_cast<int>(Reports.size()) >= StopAt;
    }
    int StopAt;
    std::vector<std::pair<std::int64_t, std::int64_t>> Reports;
};

template <class Coder> struct TCoderDriver {
    static void Configure(Coder&) {}
};
// The window's settings (the fast tree search).
template <> struct TCoderDriver<TSlideDic> {
    static void Configure(TSlideDic& s) { ApplyStartConfiguration(s); }
};
// The optimal parse, as `--preset max` sets it.
struct TOptimalSlideDic : TSlideDic {};
template <> struct TCoderDriver<TOptimalSlideDic> {
    static void Configure(TSlideDic& s) {
        ApplyStartConfiguration(s);
        ApplyPreset(s, kPresetMax);
    }
};
template <> struct TCoderDriver<TCompress> {
    static void Configure(TCompress& c) {
        c.SetBlockSize(65536);
        ApplyStartConfiguration(c.SlideDic());
    }
};

// 640 KB of text (no coder falls back to its stored form): several reports in every coder and
// direction.
const Bytes& Input() {
    static const Bytes input = MakeData(DataKind::Text, 640 << 10, 15);
    return input;
}

// Encodes (or decodes the encoding of) Input() with an observer that stops at its second
// report, expects ECancelled, then runs again without a stop and compares with a fresh coder.
template <class Coder> void CheckStopAndRerun(bool decode, int threads) {
    Coder fresh, coder;
    TCoderDriver<Coder>::Configure(fresh);
    TCoderDriver<Coder>::Configure(coder);
    if constexpr (std::is_same_v<Coder, TCompress>) {
        fresh.SetThreads(threads);
        coder.SetThreads(threads);
    }
    const Bytes encoded = testing::EncodeBytes(fresh, Input());
    const Bytes input = decode ? encoded : Input();
    const Bytes expected = decode ? Input() : encoded;

    TRecorder stop(2);
    coder.SetObserver(&stop);
    Fill(coder.InStream(), input);
    EXPECT_THROW(decode ? static_cast<void>(coder.Decode()) : static_cast<void>(coder.Encode()),
                 ECancelled);
    ASSERT_EQ(stop.Reports.size(), 2u);
    EXPECT_LT(stop.Reports.back().first, static_cast<std::int64_t>(input.size()));

    coder.Clear();
    TRecorder watch;
    coder.SetObserver(&watch);
    Fill(coder.InStream(), input);
    decode ? static_cast<void>(coder.Decode()) : static_cast<void>(coder.Encode());
    EXPECT_EQ(Contents(coder.OutStream()), expected);

    // Reports: the input's size as the total, done rising within it, a step of a few hundred
    // KB at most (one block for the block coder).
    ASSERT_GE(watch.Reports.size(), 3u);
    std::int64_t last = -1;
    for (const auto& [done, total] : watch.Reports) {
        EXPECT_EQ(total, static_cast<std::int64_t>(input.size()));
        EXPECT_GE(done, last);
        EXPECT_LE(done, total);
        EXPECT_LE(done - std::max<std::int64_t>(last, 0), 2 * kProgressStep);
        last = done;
    }
}

TEST(ProgressTest, EveryCoderStopsInsideItsRunAndThenWritesTheSameBytes) {
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decode" : "encode");
        {
            SCOPED_TRACE("THuffman");
            CheckStopAndRerun<THuffman>(decode, 1);
        }
        {
            SCOPED_TRACE("TSlideDic");
            CheckStopAndRerun<TSlideDic>(decode, 1);
        }
        for (int threads : {1, 4}) {
            SCOPED_TRACE("TCompress, threads " + std::to_string(threads));
            CheckStopAndRerun<TCompress>(decode, threads);
        }
    }
}

TEST(ProgressTest, TheOptimalParseStopsInsideItsRunAndThenWritesTheSameBytes) {
    CheckStopAndRerun<TOptimalSlideDic>(false, 1);
}

TEST(ProgressTest, WithoutAnObserverNothingIsReported) {
    // The same coder object with and without: the output does not depend on the observer.
    TSlideDic coder;
    ApplyStartConfiguration(coder);
    const Bytes plain = testing::EncodeBytes(coder, Input());
    TRecorder watch;
    coder.SetObserver(&watch);
    EXPECT_EQ(testing::EncodeBytes(coder, Input()), plain);
    coder.SetObserver(nullptr);
    const std::size_t reports = watch.Reports.size();
    EXPECT_EQ(testing::EncodeBytes(coder, Input()), plain);
    EXPECT_EQ(watch.Reports.size(), reports);
}

TEST(ProgressTest, SliceMapsAPartOntoTheWhole) {
    TRecorder outer(1);
    TProgressSlice slice(&outer, 1000, 500, 4000);
    slice.OnProgress(50, 100);
    slice.OnProgress(0, 0); // unknown total: the slice's start
    slice.OnProgress(300, 100);
    EXPECT_EQ(outer.Reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                 {1250, 4000}, {1000, 4000}, {1500, 4000}}));
    EXPECT_TRUE(slice.CancelRequested());

    TProgressFlag flag;
    EXPECT_NO_THROW(CheckProgress(&flag, 25, 100));
    EXPECT_DOUBLE_EQ(flag.Fraction(), 0.25);
    flag.Cancel();
    EXPECT_THROW(CheckProgress(&flag, 30, 100), ECancelled);
    flag.Reset();
    EXPECT_FALSE(flag.CancelRequested());
    EXPECT_DOUBLE_EQ(flag.Fraction(), 0.0);
}

// The archiver over a temporary tree: three files of 600 KB (each coded in several blocks)
// and a small one, archived onto a temporary desktop.
class ArchiverProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::temp_directory_path() / ("cps_progress_" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "Docs");
        fs::create_directories(Root / "Desk");
        ::setenv("XDG_DESKTOP_DIR", (Root / "Desk").c_str(), 1);
        for (int i = 0; i < 3; ++i) Write("big" + std::to_string(i) + ".txt", 600000, i);
        Write("small.txt", 1000, 9);
    }
    void TearDown() override { fs::remove_all(Root); }

    void Write(const std::string& name, std::size_t size, std::uint64_t seed) {
        const Bytes bytes = MakeData(DataKind::Text, size, seed);
        std::ofstream(Root / "Docs" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void Prepare(TArchiver& a) {
        a.Clear();
        a.SetArchiveFolder("");
        a.SetArchiveName("");
        a.SetRestoreFolder("");
        a.SetRestoreSubFolder("");
        a.Sources().push_back((Root / "Docs" / "*.txt").string());
    }
    std::vector<std::string> Listing(const fs::path& folder) const {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes Read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path Root;
};

TEST_F(ArchiverProgressTest, AStoppedBuildWritesNoArchiveAndTheNextBuildIsTheSame) {
    TArchiver reference;
    Prepare(reference);
    ASSERT_EQ(reference.Build(), 4);
    const Bytes expected = Read(Root / "Desk" / "big0.cps");
    fs::remove(Root / "Desk" / "big0.cps");

    TArchiver archiver;
    TRecorder stop(4); // inside the second file
    archiver.SetObserver(&stop);
    Prepare(archiver);
    EXPECT_THROW(archiver.Build(), ECancelled);
    EXPECT_TRUE(Listing(Root / "Desk").empty());
    EXPECT_EQ(archiver.Compressor().Observer(), nullptr); // the coder's own observer is back

    TRecorder watch;
    archiver.SetObserver(&watch);
    Prepare(archiver);
    ASSERT_EQ(archiver.Build(), 4);
    EXPECT_EQ(Read(Root / "Desk" / "big0.cps"), expected);
    ASSERT_FALSE(watch.Reports.empty());
    EXPECT_EQ(watch.Reports.back().second, 3 * 600000 + 1000);
    for (std::size_t i = 1; i < watch.Reports.size(); ++i)
        EXPECT_GE(watch.Reports[i].first, watch.Reports[i - 1].first);
}

TEST_F(ArchiverProgressTest, AStoppedRestoreLeavesOnlyWholeFiles) {
    TArchiver archiver;
    Prepare(archiver);
    ASSERT_EQ(archiver.Build(), 4);
    archiver.SetArchiveFile((Root / "Desk" / "big0.cps").string());
    TRecorder stop(6);
    archiver.SetObserver(&stop);
    EXPECT_THROW(archiver.Restore(), ECancelled);
    const fs::path restored = Root / "Desk" / archiver.RestoreSubFolder();
    const std::vector<std::string> names = Listing(restored);
    EXPECT_LT(names.size(), 4u);
    for (const std::string& name : names)
        EXPECT_EQ(Read(restored / name), Read(Root / "Docs" / name)) << name;

    archiver.SetObserver(nullptr);
    archiver.SetRestoreSubFolder("");
    EXPECT_EQ(archiver.Restore(), 4);
}

} // namespace
} // namespace cps
