// Section "archive": the archiver's entry-by-entry paths.
//
//   deep trees  A chain of folders 500, 1,000 and 2,000 deep, one small file in each, restored
//               as the tool restores (entry by entry from a file) and as the window does (the
//               in-memory TArchiver). An entry's name grows with its depth, so the archive of
//               such a chain grows with the square of the depth; a restore must stay linear in
//               the archive, without a walk from the restore folder per entry (which cost 18.8
//               s at 2,000 levels). The goal figure is the time per archive byte at 2,000
//               levels over that at 500 (1.0 is linear).
//   a real tree With CPS_BENCH_TREE naming a folder (a copy of /usr/share/doc and /usr/include,
//               some 15,000 files, is the reference), the tree is archived with the default
//               threads and with one, and restored, side by side with `tar czf` and `tar xzf`
//               of the same tree in the same run; the goal figures are tar's time over ours.
//               The archive's bytes must not depend on the threads.
//
// Everything is written below a scratch folder in TMPDIR (or /tmp), removed at the end.
#include "bench_support.h"

#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace cps;
using namespace cps::bench;

struct TScratch {
    std::string Path;
    TScratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/cps-bench-archive-XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) Path = pattern;
    }
    ~TScratch() {
        if (!Path.empty()) Run("rm -rf '" + Path + "'");
    }
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
};

double Seconds(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An archive of a chain `depth` folders deep ("d\d\...") with a stored file in each.
std::vector<std::uint8_t> DeepArchive(int depth) {
    std::vector<std::uint8_t> out;
    std::string folder;
    for (int i = 0; i < depth; ++i) {
        folder += folder.empty() ? "d" : "\\d";
        for (int kind = 0; kind < 2; ++kind) {
            TFileHeader h;
            h.EntryName = kind == 0 ? folder : folder + "\\f.txt";
            h.NameLength = static_cast<std::int16_t>(h.EntryName.size());
            h.HeaderSize = static_cast<std::int16_t>(h.NameLength + kFileHeaderFixedSize);
            h.FileDate = 0x2EB173D5;
            h.Attributes = kind == 0 ? faDirectory : faArchive;
            const std::string text = "level " + std::to_string(i) + "\n";
            h.FileSize = h.PackedSize = kind == 0 ? 0 : static_cast<std::uint32_t>(text.size());
            PackFileHeader(h, out);
            if (kind == 1) out.insert(out.end(), text.begin(), text.end());
        }
    }
    return out;
}

// Restores `archive` below `folder` as the tool does (small entries decoded on `threads`); the
// number of files written.
std::int64_t ToolRestore(const std::string& archive, const std::string& folder, int threads) {
    TFileHandle file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    TArchiveReader reader(file.Get(), archive);
    TRestoreTarget target(folder, false, true);
    TCompress coder;
    TParallelRestore restore(reader, target, coder, threads);
    std::int64_t files = 0;
    restore.Run(nullptr, [&](const TFileHeader&, std::int32_t r, TArchiveIssue,
                             const std::string&) { files += r == kRestoreFile; });
    target.Finish();
    return files;
}

void DeepTrees(TBenchContext& context, const std::string& scratch) {
    // One open folder per level.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::printf("deep trees: restore time per entry (folder or file), median of %d\n",
                std::min(context.Repeats(), 3));
    std::printf("%8s %10s %12s %10s %14s %16s\n", "levels", "entries", "bytes", "tool ms",
                "tool us/entry", "window us/entry");
    double perByte500 = 0, perByte2000 = 0;
    int run = 0;
    for (int depth : {500, 1000, 2000}) {
        const std::vector<std::uint8_t> bytes = DeepArchive(depth);
        const std::string archive = scratch + "/deep.cps";
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const double entries = 2.0 * depth;
        bool right = true;
        const double tool = MedianSeconds(std::min(context.Repeats(), 3), [&] {
            const std::string out = scratch + "/tool" + std::to_string(run++);
            CreateDir(out);
            right = right && ToolRestore(archive, out, 1) == depth;
        });
        const double window = MedianSeconds(std::min(context.Repeats(), 3), [&] {
            TArchiver a;
            a.SetArchiveFile(archive);
            a.SetMakeSubFolder(false);
            const std::string out = scratch + "/window" + std::to_string(run++);
            CreateDir(out);
            a.SetRestoreFolder(out);
            right = right && a.Restore() == depth;
        });
        if (!right) context.ReportFailure("deep tree restore of " + std::to_string(depth));
        std::printf("%8d %10.0f %12zu %10.1f %14.1f %16.1f\n", depth, entries, bytes.size(),
                    tool * 1e3, tool / entries * 1e6, window / entries * 1e6);
        if (depth == 500) perByte500 = tool / static_cast<double>(bytes.size());
        if (depth == 2000) perByte2000 = tool / static_cast<double>(bytes.size());
        TScratch::Run("rm -rf '" + scratch + "'/tool* '" + scratch + "'/window*");
    }
    context.Goal("17", "deep tree restore, time per archive byte 2,000 levels / 500",
                 perByte2000 / perByte500, 1.5, TGoalSense::AtMost);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RealTree(TBenchContext& context, const std::string& scratch, const std::string& tree) {
    const std::string parent = ExtractFileDir(tree), name = ExtractFileName(tree);
    auto build = [&](int threads, const std::string& out) {
        TArchiver a;
        TCompress& coder = a.Compressor();
        coder.SetBlockSize(65536);
        coder.Huffman().SetAllowStore(true);
        a.SetFollowLinks(false);
        a.Sources() = {tree};
        a.Gather();
        TFileHandle file(::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        TArchiveBuilder builder(a, file.Get(), out);
        builder.SetThreads(threads);
        builder.Run();
    };
    const int threads = DefaultBuildThreads();
    const std::string tgz = scratch + "/tree.tgz", ours = scratch + "/tree.cps",
                      one = scratch + "/tree1.cps";
    double tarCreate = 0, create = 0, createOne = 0, tarRestore = 0, restore = 0;
    // Alternating, so that a change in the machine's load touches both sides alike.
    const int repeats = std::min(context.Repeats(), 3);
    std::vector<double> a, b, c, d, e;
    for (int r = 0; r < repeats; ++r) {
        a.push_back(Seconds(
            [&] { TScratch::Run("tar czf '" + tgz + "' -C '" + parent + "' '" + name + "'"); }));
        b.push_back(Seconds([&] { build(threads, ours); }));
        const std::string x = scratch + "/x" + std::to_string(r),
                          y = scratch + "/y" + std::to_string(r);
        CreateDir(x);
        CreateDir(y);
        d.push_back(Seconds([&] { TScratch::Run("tar xzf '" + tgz + "' -C '" + x + "'"); }));
        e.push_back(Seconds([&] { ToolRestore(ours, y, 1); }));
        TScratch::Run("rm -rf '" + x + "' '" + y + "'");
    }
    c.push_back(Seconds([&] { build(1, one); }));
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    tarCreate = median(a);
    create = median(b);
    createOne = median(c);
    tarRestore = median(d);
    restore = median(e);
    if (ReadAll(ours) != ReadAll(one))
        context.ReportFailure("archive bytes depend on the threads (" + tree + ")");
    std::printf("\n%s: tar czf %.2f s, cps %d threads %.2f s, 1 thread %.2f s; tar xzf %.2f s, "
                "cps restore %.2f s (load %.1f)\n",
                tree.c_str(), tarCreate, threads, create, createOne, tarRestore, restore,
                LoadAverage());
    context.Goal("13.5", "archive create, tar czf time / ours (tree)", tarCreate / create, 1.0);
    context.Goal("13.5", "archive restore, tar xzf time / ours (tree)", tarRestore / restore, 1.0);
}

} // namespace

CPS_BENCH_SECTION(BenchArchive, "archive", 70,
                  "deep tree restores (500-2,000 levels); with CPS_BENCH_TREE, archive create and "
                  "restore of that tree beside tar czf / tar xzf") {
    TScratch scratch;
    if (scratch.Path.empty()) {
        context.ReportFailure("no scratch folder for the archive section");
        return;
    }
    DeepTrees(context, scratch.Path);
    if (const char* tree = std::getenv("CPS_BENCH_TREE"); tree != nullptr && *tree != '\0')
        RealTree(context, scratch.Path, ExpandFileName(tree));
}
