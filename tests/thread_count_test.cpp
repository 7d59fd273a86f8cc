// How many threads the block coder runs: --threads N means N in all, the calling thread among
// them, counted in /proc/self/task while blocks are coded; the default follows the processors
// the process may run on (its affinity mask), for encoding and decoding; and the control
// group's CPU quota as the kernel writes it.
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/progress.h"
#include "platform/processors.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace cps {
namespace {

using testing::Bytes;

int TasksNow() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// Called on the coding thread after every block written: the most threads seen meanwhile.
class TTaskCounter : public TProgressObserver {
public:
    void OnProgress(std::int64_t, std::int64_t) override { Most = std::max(Most, TasksNow()); }
    bool CancelRequested() override { return false; }
    int Most = 0;
};

// The most threads of this process while `threads` encode and then decode 64 blocks.
std::pair<int, int> MostThreads(int threads) {
    const Bytes input = testing::MakeData(testing::DataKind::Mixed, 64 * 16384, 3);
    TCompress coder;
    coder.SetBlockSize(16384);
    coder.SetThreads(threads);
    TTaskCounter encoding;
    coder.SetObserver(&encoding);
    TStreamSource source(coder.InStream());
    testing::Fill(coder.InStream(), input);
    TBitStream encoded;
    TStreamSink sink(encoded);
    EncodeBlockStream(coder, source, sink);

    TCompress decoder;
    decoder.SetThreads(threads);
    TTaskCounter decoding;
    decoder.SetObserver(&decoding);
    TStreamSource in(encoded);
    TBitStream decoded;
    TStreamSink out(decoded);
    DecodeBlockStream(decoder, in, out);
    EXPECT_TRUE(testing::Contents(decoded) == input);
    return {encoding.Most, decoding.Most};
}

TEST(ThreadCount, ThreadsMeansThatManyInAll) {
    ASSERT_EQ(TasksNow(), 1) << "the test expects to start alone";
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        const auto [encoding, decoding] = MostThreads(threads);
        EXPECT_EQ(encoding, threads);
        EXPECT_EQ(decoding, threads);
    }
}

// Under an affinity of two processors the default is two threads for both directions (a child
// process, so that the mask and the count it keeps stay there).
TEST(ThreadCount, TheDefaultFollowsTheAffinityMask) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    if (CPU_COUNT(&mask) < 2) GTEST_SKIP() << "needs two processors";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &mask)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof two, &two) != 0) _exit(100);
        if (AvailableProcessors() != 2) _exit(101);
        const auto [encoding, decoding] = MostThreads(0);
        _exit(encoding * 10 + decoding);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 22) << "encoding threads x 10 + decoding threads";
}

TEST(ThreadCount, CgroupQuotasAsTheKernelWritesThem) {
    struct Case {
        const char* Text;
        int Cpus;
    } v2[] = {{"max 100000", 0}, {"200000 100000", 2}, {"250000 100000", 3}, {"50000 100000", 1},
              {"", 0},           {"150000", 2}};
    for (const Case& c : v2) EXPECT_EQ(CpusOfCgroupV2(c.Text), c.Cpus) << c.Text;
    EXPECT_EQ(CpusOfCgroupV1("-1", "100000"), 0);
    EXPECT_EQ(CpusOfCgroupV1("400000", "100000"), 4);
    EXPECT_EQ(CpusOfCgroupV1("", ""), 0);
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    EXPECT_GE(AvailableProcessors(), 1);
    EXPECT_LE(AvailableProcessors(), CPU_COUNT(&mask));
}

} // namespace
} // namespace cps
