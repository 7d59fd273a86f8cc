// Framed files through the tool: decode needs no -c and restores the mode and time; a bare
// stream needs -c and a framed file refuses another coder's -c; every truncation and bit flip
// of a small file fails with status 1 and replaces nothing on disk; standard output gets the
// data and then the reason; concatenated files decode as one; `cps list` and `cps test`.
#include "cps/crc32.h"
#include "cps/framed_file.h"
#include "support/run_tool.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace cps {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::DataKind;
using testing::MakeData;
using testing::TToolRun;

class CliFramedTest : public testing::TToolTest {
protected:
    CliFramedTest() : TToolTest("cps-cli-framed") {}

    void SetUp() override {
        TToolTest::SetUp();
        Tool.SetEnv("TZ", "UTC");
        Tool.SetEnv("LANGUAGE", "C");
        Tool.SetEnv("LC_ALL", "C");
    }
    TToolRun Cps(const std::vector<std::string>& args, const std::string& input = "") const {
        return Tool.Run(args, input);
    }
    unsigned ModeOf(const std::string& name) const {
        struct stat st;
        return ::stat(PathOf(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::int64_t TimeOf(const std::string& name) const {
        struct stat st;
        return ::stat(PathOf(name).c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
    }
    void SetTime(const std::string& name, std::int64_t seconds) const {
        struct timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, PathOf(name).c_str(), times, 0), 0);
    }
};

const char* const kCoders[] = {"compress", "huffman", "lz77", "lz77+huffman", "huffman+lz77"};

TEST_F(CliFramedTest, DecodeNeedsNoCoderAndRestoresModeAndTime) {
    const Bytes data = MakeData(DataKind::Text, 30000, 1);
    for (const char* coder : kCoders) {
        SCOPED_TRACE(coder);
        Write("secret", data);
        ::chmod(PathOf("secret").c_str(), 0600);
        SetTime("secret", 1234567890);
        ASSERT_EQ(Cps({"encode", "-f", "-c", coder, "secret"}).Status, 0);
        EXPECT_EQ(ModeOf("secret.enc"), 0600u); // a private file gives no readable .enc
        fs::remove(PathOf("secret"));
        const TToolRun dec = Cps({"decode", "secret.enc"});
        ASSERT_EQ(dec.Status, 0) << dec.Err;
        EXPECT_TRUE(Read("secret") == data);
        EXPECT_EQ(ModeOf("secret"), 0600u);
        EXPECT_EQ(TimeOf("secret"), 1234567890);
        fs::remove(PathOf("secret"));
    }
    // The restored mode is never wider than the .enc file's, and -n keeps the time of now.
    Write("script", data);
    ::chmod(PathOf("script").c_str(), 0755);
    SetTime("script", 1000000000);
    ASSERT_EQ(Cps({"encode", "script"}).Status, 0);
    ::chmod(PathOf("script.enc").c_str(), 0640);
    ASSERT_EQ(Cps({"decode", "-n", "script.enc", "-o", "narrow"}).Status, 0);
    EXPECT_EQ(ModeOf("narrow"), 0640u);
    EXPECT_GT(TimeOf("narrow"), 1000000000);
}

TEST_F(CliFramedTest, BareStreamsNeedTheirCoderAndFramesRefuseAnother) {
    Write("in", MakeData(DataKind::Text, 5000, 2));
    ASSERT_EQ(Cps({"encode", "--raw", "-c", "huffman+lz77", "in", "-o", "bare.enc"}).Status, 0);
    const TToolRun bare = Cps({"decode", "bare.enc", "-o", "out"});
    EXPECT_EQ(bare.Status, 1);
    EXPECT_NE(
        bare.Err.find(
            "bare.enc: not a framed file (no coder name, no checksum); if it is a bare stream"),
        std::string::npos)
        << bare.Err;
    EXPECT_NE(bare.Err.find("-c CODER, one of: huffman, lz77"), std::string::npos) << bare.Err;
    EXPECT_FALSE(Exists("out"));
    EXPECT_EQ(Cps({"decode", "-c", "huffman+lz77", "bare.enc", "-o", "out"}).Status, 0);
    EXPECT_TRUE(Read("out") == Read("in"));

    ASSERT_EQ(Cps({"encode", "-c", "lz77", "in", "-o", "framed.enc"}).Status, 0);
    const TToolRun other = Cps({"decode", "-c", "huffman", "framed.enc", "-o", "x"});
    EXPECT_EQ(other.Status, 1);
    EXPECT_EQ(
        other.Err.rfind("cps: framed.enc: is a framed file of the coder lz77, not huffman", 0), 0u)
        << other.Err;
    EXPECT_FALSE(Exists("x"));
    EXPECT_EQ(Cps({"decode", "-c", "lz77", "framed.enc", "-o", "x"}).Status, 0);

    // A sound header of a newer format says what it is.
    Bytes newer = Read("framed.enc");
    newer[4] = 9;
    const std::size_t crcAt = kFrameFixedHeaderSize + (newer[22] | newer[23] << 8);
    const std::uint32_t crc = Crc32(newer.data(), crcAt);
    for (int i = 0; i < 4; ++i) newer[crcAt + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    Write("newer.enc", newer);
    const TToolRun version = Cps({"decode", "newer.enc", "-o", "y"});
    EXPECT_EQ(version.Status, 1);
    EXPECT_NE(version.Err.find("version 9"), std::string::npos) << version.Err;
}

// Every cut and one bit flip in every byte of a small file: status 1, the reason on standard
// error, and the file that was there before still there, unchanged.
TEST_F(CliFramedTest, EveryDamagedPositionFailsAndReplacesNothing) {
    Write("in", testing::FromString("abcab"));
    ASSERT_EQ(Cps({"encode", "-n", "-c", "huffman", "in", "-o", "good.enc"}).Status, 0);
    const Bytes good = Read("good.enc");
    const Bytes precious = testing::FromString("precious");
    // Cases i < n cut the file to i bytes, n <= i < 2n flip a bit of byte i - n, 2n adds junk;
    // four runs at a time, each on files of its own.
    const std::size_t n = good.size();
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) <= 2 * n;) {
            Bytes bad = good;
            if (i < n) {
                bad.resize(i);
            } else if (i < 2 * n) {
                bad[i - n] ^= static_cast<std::uint8_t>(1u << (i % 8));
            } else {
                bad.push_back(0);
            }
            const std::string input = "bad" + std::to_string(i) + ".enc";
            const std::string target = "target" + std::to_string(i);
            Write(input, bad);
            Write(target, precious);
            const TToolRun run = Cps({"decode", "-f", input, "-o", target});
            EXPECT_EQ(run.Status, 1) << "case " << i << ": " << run.Err;
            EXPECT_NE(run.Err.find("cps: " + input + ": "), std::string::npos) << run.Err;
            EXPECT_TRUE(Read(target) == precious) << "case " << i;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) workers.emplace_back(worker);
    for (std::thread& t : workers) t.join();
}

TEST_F(CliFramedTest, StandardOutputGetsTheDataThenTheReason) {
    const Bytes a = MakeData(DataKind::Text, 20000, 3);
    const Bytes b = MakeData(DataKind::Runs, 7000, 4);
    Write("a", a);
    Write("b", b);
    ASSERT_EQ(Cps({"encode", "a", "b"}).Status, 0);
    const TToolRun both = Tool.Shell("cat a.enc b.enc | $CPS decode -");
    ASSERT_EQ(both.Status, 0) << both.Err;
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(both.Out, std::string(ab.begin(), ab.end()));

    Bytes damaged = Read("a.enc");
    damaged[damaged.size() - 6] ^= 1; // the trailer's CRC-32 of the original
    Write("d.enc", damaged);
    const TToolRun run = Cps({"decode", "d.enc", "-o", "-"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, std::string(a.begin(), a.end()));
    EXPECT_NE(run.Err.find("cps: d.enc: damaged: CRC-32"), std::string::npos) << run.Err;
}

TEST_F(CliFramedTest, ListAndTestReportEachFile) {
    Write("notes.txt", MakeData(DataKind::Text, 10000, 5));
    SetTime("notes.txt", 1700000000);
    ASSERT_EQ(Cps({"encode", "-c", "huffman", "notes.txt"}).Status, 0);
    ASSERT_EQ(Cps({"encode", "-n", "notes.txt", "-o", "anon.enc"}).Status, 0);
    ASSERT_EQ(Cps({"encode", "--raw", "notes.txt", "-o", "bare.enc"}).Status, 0);
    Bytes cut = Read("notes.txt.enc");
    cut.resize(cut.size() / 2);
    Write("cut.enc", cut);

    const TToolRun list = Cps({"list", "notes.txt.enc", "anon.enc", "bare.enc", "cut.enc"});
    EXPECT_EQ(list.Status, 1);
    const std::string size = std::to_string(fs::file_size(PathOf("notes.txt.enc")));
    EXPECT_NE(list.Out.find("huffman"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find(" 10000 "), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find(" " + size + " "), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("2023-11-14 22:13:20  notes.txt  notes.txt.enc"), std::string::npos)
        << list.Out;
    EXPECT_NE(list.Out.find("-  anon.enc"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("bare stream, no checksum  bare.enc"), std::string::npos) << list.Out;
    EXPECT_NE(list.Err.find("cps: cut.enc: damaged"), std::string::npos) << list.Err;
    // Neither framed nor whole streams: an error, not a row.
    const TToolRun plain = Cps({"list", "bare.enc", "notes.txt"});
    EXPECT_EQ(plain.Status, 1);
    EXPECT_EQ(plain.Err, "cps: notes.txt: not an encoded file, or damaged: no frame, and no "
                         "stream of these coders\n");
    EXPECT_EQ(plain.Out.find("notes.txt"), std::string::npos) << plain.Out;
    Write("empty", {});
    const TToolRun empty = Cps({"list", "empty"});
    EXPECT_EQ(empty.Status, 1);
    EXPECT_EQ(empty.Err, "cps: empty: empty, nothing to decode\n");

    const TToolRun test = Cps({"test", "notes.txt.enc", "anon.enc", "cut.enc", "bare.enc"});
    EXPECT_EQ(test.Status, 1);
    EXPECT_EQ(test.Out, "notes.txt.enc: OK (10000 bytes, size and CRC-32 verified)\n"
                        "anon.enc: OK (10000 bytes, size and CRC-32 verified)\n");
    EXPECT_NE(test.Err.find("cps: cut.enc: damaged"), std::string::npos) << test.Err;
    EXPECT_NE(test.Err.find("cps: bare.enc: not a framed file"), std::string::npos) << test.Err;
    EXPECT_EQ(Cps({"test", "notes.txt.enc", "anon.enc"}).Status, 0);
    EXPECT_EQ(Cps({"test", "-c", "compress", "bare.enc"}).Status, 0);

    // decode -N names the output as stored, beside the input.
    fs::create_directory(PathOf("sub"));
    fs::rename(PathOf("notes.txt.enc"), PathOf("sub/renamed.enc"));
    ASSERT_EQ(Cps({"decode", "-N", "sub/renamed.enc"}).Status, 0);
    EXPECT_TRUE(Read("sub/notes.txt") == Read("notes.txt"));
}

} // namespace
} // namespace cps
