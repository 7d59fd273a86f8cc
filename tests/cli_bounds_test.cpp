// The bombs through the cps tool under a hard address-space limit: an archive entry that
// claims 10 bytes and decodes to 4 GiB fails alone with the size error while the sound entries
// are restored; a stream of hostile blocks, each far larger than any encoder writes, passes
// through `cps decode` one block at a time; a whole-stream decode of a 1 GiB bomb ends with the
// out-of-memory error, and one of an endless pipe with the coder's verdict; and devices and
// FIFOs are refused as archives before anything is read.
#include "support/bombs.h"
#include "support/run_tool.h"
#include "support/sanitizers.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace cps {
namespace {

using testing::Bytes;

// The address space (in KiB, for the shell's ulimit -v) the tool gets: far below what the
// bombs would take unbounded. AddressSanitizer reserves terabytes, so its builds skip these.
constexpr long kAddressSpaceKiB = static_cast<long>(testing::kBombAddressSpace >> 10);
using testing::kAddressSanitizer;

class CliBoundsTest : public testing::TToolTest {
protected:
    CliBoundsTest() : TToolTest("cps-bounds") {}

    void SetUp() override {
        TToolTest::SetUp();
        if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
        Tool.SetEnv("LC_ALL", "C");
    }

    // Runs `command` (after "$CPS ") with the address space limited; one malloc arena, as
    // each further one reserves 64 MiB it never uses.
    testing::TToolRun Bounded(const std::string& command, long kib = kAddressSpaceKiB) const {
        return Tool.Shell("ulimit -v " + std::to_string(kib) + " && MALLOC_ARENA_MAX=1 \"$CPS\" " +
                          command);
    }

    void WriteBytes(const std::string& name, const testing::BombBytes& bytes) const {
        Write(name, Bytes(bytes.begin(), bytes.end()));
    }
};

TEST_F(CliBoundsTest, ArchiveBombFailsAloneWithinTheLimit) {
    const testing::BombBytes blocks =
        testing::RepeatBlocks(testing::LZ77RunsBomb((1 << 30) - 1), 4);
    const testing::BombBytes one = {'o', 'n', 'e'}, two = {'t', 'w', 'o'};
    WriteBytes("bomb.cps", testing::ArchiveOf({{"first.txt", 3, one, false},
                                               {"bomb.txt", 10, blocks, true},
                                               {"last.txt", 3, two, false}}));
    const testing::TToolRun test = Bounded("archive test bomb.cps");
    EXPECT_EQ(test.Status, 1) << test.Err;
    EXPECT_NE(test.Err.find("bomb.txt"), std::string::npos) << test.Err;
    EXPECT_NE(test.Err.find("decoded size does not match"), std::string::npos) << test.Err;

    const testing::TToolRun extract = Bounded("archive extract bomb.cps --folder out");
    EXPECT_EQ(extract.Status, 1) << extract.Err;
    EXPECT_NE(extract.Err.find("decoded size does not match"), std::string::npos) << extract.Err;
    EXPECT_EQ(Read("out/first.txt"), Bytes(one.begin(), one.end()));
    EXPECT_EQ(Read("out/last.txt"), Bytes(two.begin(), two.end()));
    EXPECT_FALSE(Exists("out/bomb.txt"));
}

// An entry whose one block needs more memory than there is fails alone, said in the tool's words
// ("out of memory"), not in the library's Japanese, and the entries after it are restored.
TEST_F(CliBoundsTest, AnEntryOutgrowingMemoryIsOutOfMemory) {
    const testing::BombBytes two = {'t', 'w', 'o'};
    WriteBytes("huge.cps",
               testing::ArchiveOf({{"huge.txt", 0xFFFFFFF0u, testing::HuffmanRunsBomb(1000 << 20)},
                                   {"last.txt", 3, two, false}}));
    for (const char* command : {"archive test huge.cps", "archive extract huge.cps -C out"}) {
        SCOPED_TRACE(command);
        const testing::TToolRun run = Bounded(command);
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_NE(run.Err.find("cps: huge.txt: out of memory\n"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("メモリ"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(Read("out/last.txt"), Bytes(two.begin(), two.end()));
    EXPECT_FALSE(Exists("out/huge.txt"));
}

TEST_F(CliBoundsTest, HostileBlocksStreamThroughDecode) {
    const std::int64_t each = std::int64_t{96} << 20;
    struct {
        const char* What;
        testing::BombBytes Block;
        std::int64_t Decoded;
        std::vector<const char*> Threads;
    } bombs[] = {{"lz77 runs", testing::LZ77RunsBomb(each), each, {"1", "4"}},
                 {"huffman runs", testing::HuffmanRunsBomb(each / 2), each / 2, {"4"}}};
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.What);
        WriteBytes("blocks.enc", testing::RepeatBlocks(bomb.Block, 3));
        for (const char* threads : bomb.Threads) {
            const testing::TToolRun run = Bounded(std::string("decode -c compress --threads ") +
                                                  threads + " blocks.enc -o - | wc -c");
            EXPECT_EQ(run.Status, 0) << run.Err;
            EXPECT_EQ(run.Out, std::to_string(3 * bomb.Decoded) + "\n") << threads << " threads";
        }
    }
}

TEST_F(CliBoundsTest, WholeStreamBombEndsWithTheMemoryError) {
    WriteBytes("runs.enc", testing::LZ77RunsBomb((1 << 30) - 1));
    const testing::TToolRun run = Bounded("decode -c lz77 runs.enc -o runs");
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("out of memory"), std::string::npos) << run.Err;
    EXPECT_FALSE(Exists("runs"));
}

// A whole-stream coder reads at most one byte more than the longest stream it accepts, so an
// endless pipe ends with the coder's own verdict on a stream that long.
TEST_F(CliBoundsTest, EndlessPipeEndsAtTheLongestWholeStream) {
    const testing::TToolRun run =
        Bounded("decode -c huffman - -o /dev/null < /dev/zero", 3 * 512 * 1024);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("Data error .  Not Huffman encoded data ."), std::string::npos)
        << run.Err;
}

TEST_F(CliBoundsTest, DevicesAndFifosAreNoArchives) {
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    for (const char* command : {"list", "test", "extract"}) {
        for (const std::string& input : {std::string("/dev/zero"), std::string("fifo")}) {
            SCOPED_TRACE(std::string(command) + " " + input);
            const testing::TToolRun run = Bounded(std::string("archive ") + command + " " + input);
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Err.find(": cannot open: not a regular file"), std::string::npos)
                << run.Err;
        }
    }
}

} // namespace
} // namespace cps
