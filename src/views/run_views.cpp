// The views of a run: the stages of the command, each coder run on its input with the window's
// settings.
#include "views/run_views.h"

#include "cps/archive_io.h"
#include "cps/bit_stream.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/errors.h"
#include "cps/memory_stream.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cps::views {

namespace {

// A file opened for reading, closed when it goes.
class TOpenFile {
public:
    // The checks run on the opened descriptor, not on the path, so what was tested is what will be
    // read. A directory can be opened read-only without an error, and S_ISREG is what turns it
    // away.
    explicit TOpenFile(const std::string& path)
        : Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
        struct stat st {};
        if (Fd < 0 || ::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // When a constructor throws, the destructor of its object does not run, so the
            // descriptor has to be closed here before the error is raised.
            if (Fd >= 0) ::close(Fd);
            RaiseFileOpenError(path);
        }
        Size = st.st_size;
    }
    ~TOpenFile() { ::close(Fd); }
    // The object owns Fd; a copy would close the same descriptor a second time, perhaps after the
    // number had been given to another file.
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;
    int Fd;
    std::int64_t Size = 0;
};

// One stage. Its input comes in `io` (moved into the coder, not copied, where the coder reads
// it whole) or, for the block coder, from `file`; when `wantOutput` (a later stage reads it),
// `io` holds the stage's output afterwards.
void RunStage(TStageCoder coder, TMemoryStream& io, TOpenFile* file, const std::string& path,
              const TRunSettings& settings, const TRunViewOptions& options,
              TProgressObserver* observer, bool wantOutput, TStageViews& views) {
    views.Coder = coder;
    views.InputBytes = file != nullptr ? file->Size : io.Size();
    // Taken before any stage swaps io away: after the swap io.Size() no longer tells the length of
    // this stage's input, and the calls below still need it.
    const std::int64_t size = views.InputBytes;
    switch (coder) {
    case TStageCoder::Huffman: {
        THuffman huffman;
        huffman.SetAllowStore(settings.AllowStore);
        huffman.SetObserver(observer); // the view's coder reports and stops through it too
        // The view reads io in place, so it must be made before the swap further down hands those
        // bytes to the coder.
        auto view = std::make_shared<THuffmanView>(
            MakeHuffmanView(io.Memory(), static_cast<std::size_t>(size), huffman));
        views.OutputBytes = view->OutputBytes;
        // An empty input has no symbols and so no merges; Merges stays null then.
        if (view->Symbols > 0)
            views.Merges = std::make_shared<const THuffmanMergeSteps>(
                MakeHuffmanMergeSteps(view->FirstTable, view->Symbols));
        views.Huffman = std::move(view);
        // Two swaps carry the data on without copying it: the input goes into the coder, Encode
        // runs, and the output comes back into io for the next stage. The last stage skips this
        // extra Encode.
        if (wantOutput) {
            huffman.InStream().SwapContents(io);
            huffman.Encode();
            io.SwapContents(huffman.OutStream());
        }
        break;
    }
    case TStageCoder::LZ77: {
        TSlideDic lz77;
        ApplyStepSettings(lz77, settings.LZ77);
        lz77.SetObserver(observer);
        lz77.InStream().SwapContents(io);
        TLZ77ViewOptions o;
        o.WindowFrom = options.WindowFrom;
        o.WindowBytes = options.WindowBytes;
        o.ProfileBins = options.ProfileBins;
        // MakeLZ77View runs Encode itself, so OutStream is filled once it returns. That is why the
        // size can be read next, and why the next stage's input needs no second Encode here,
        // unlike in the Huffman case.
        views.LZ77 = std::make_shared<const TLZ77View>(MakeLZ77View(lz77, o));
        views.OutputBytes = lz77.OutStream().Size();
        const std::uint8_t* in = lz77.InStream().Memory(); // Encode leaves its input as it was
        if (static_cast<std::size_t>(size) <= kLZ77StepLimit) {
            views.Steps = std::make_shared<const TLZ77Steps>(
                MakeLZ77Steps(in, static_cast<std::size_t>(size), settings.LZ77));
            // A copy, because `in` points into the local coder, which is gone when this case ends,
            // while the views live on.
            views.StepInput.assign(in, in + size);
        } else {
            views.StepsMissing = StepLimitText(static_cast<std::size_t>(size));
        }
        if (wantOutput) io.SwapContents(lz77.OutStream());
        break;
    }
    case TStageCoder::Archive: {
        TArchiveReader reader(io.Memory(), static_cast<std::size_t>(size));
        views.Archive = std::make_shared<const TArchiveView>(MakeArchiveView(reader));
        views.OutputBytes = views.Archive->TotalData;
        break;
    }
    case TStageCoder::Blocks: {
        // Streamed through the block engine: a few blocks in memory, whatever the file's size.
        TCompress blocks;
        blocks.SetBlockSize(settings.BlockSize);
        blocks.Huffman().SetAllowStore(settings.AllowStore);
        ApplyStepSettings(blocks.SlideDic(), settings.LZ77);
        blocks.SetObserver(observer);
        TBlockViewOptions o;
        o.ProfileBins = options.ProfileBins;
        std::unique_ptr<TByteSource> source;
        if (file != nullptr)
            source = std::make_unique<TFdSource>(file->Fd, path);
        else
            source = std::make_unique<TStreamSource>(io);
        views.Blocks = std::make_shared<const TBlockView>(MakeBlockView(blocks, *source, size, o));
        views.OutputBytes = views.Blocks->OutputBytes;
        break;
    }
    }
}

} // namespace

// Bins have equal width, so bin 3 of a profile with 128 bytes per bin starts at byte 384. The
// index is not checked against the number of bins.
std::int64_t BinFrom(const TBitsProfile& profile, std::size_t i) {
    return static_cast<std::int64_t>(i) * profile.BytesPerBin;
}

std::vector<TLZ77Token> WindowMatchesOfLength(const TTokenWindow& window, std::int32_t length) {
    std::vector<TLZ77Token> r;
    for (const TLZ77Token& t : window.Tokens)
        if (t.IsMatch() && t.Length == length) r.push_back(t);
    return r;
}

// `bits` is compared with the bit count of the distance itself, so pass a bar's Value, not its
// Symbol, which is one less. The copies keep the order of the window.
std::vector<TLZ77Token> WindowMatchesOfDistanceBits(const TTokenWindow& window, std::int32_t bits) {
    std::vector<TLZ77Token> r;
    for (const TLZ77Token& t : window.Tokens)
        if (t.IsMatch() && BitCount(static_cast<std::uint32_t>(t.Distance)) == bits) r.push_back(t);
    return r;
}

std::vector<TTreeNode> LeavesOfLength(const TTreeView& tree, std::int32_t length) {
    std::vector<TTreeNode> r;
    for (const TTreeNode& n : tree.Nodes)
        if (n.Leaf && n.Depth == length) r.push_back(n);
    // Sorted by LeafOrder, so the result does not depend on how the tree stores its nodes.
    std::sort(r.begin(), r.end(),
              [](const TTreeNode& a, const TTreeNode& b) { return a.LeafOrder < b.LeafOrder; });
    return r;
}

std::vector<TStageCoder> StagesOf(TViewedRun run) {
    switch (run) {
    case TViewedRun::Huffman:
        return {TStageCoder::Huffman};
    case TViewedRun::LZ77:
        return {TStageCoder::LZ77};
    case TViewedRun::LZ77Huffman:
        return {TStageCoder::LZ77, TStageCoder::Huffman};
    case TViewedRun::HuffmanLZ77:
        return {TStageCoder::Huffman, TStageCoder::LZ77};
    case TViewedRun::Compress:
        return {TStageCoder::Blocks};
    case TViewedRun::Archive:
        return {TStageCoder::Archive};
    }
    // A value outside the enumerators gives no stages; MakeRunViews then looks at empty() before
    // front() and goes on to load the file, but returns no stage views.
    return {};
}

const char* RunName(TViewedRun run) {
    switch (run) {
    case TViewedRun::Huffman:
        return "Huffman";
    case TViewedRun::LZ77:
        return "LZ77";
    case TViewedRun::LZ77Huffman:
        return "LZ77 + Huffman";
    case TViewedRun::HuffmanLZ77:
        return "Huffman + LZ77";
    case TViewedRun::Compress:
        return "Compress";
    case TViewedRun::Archive:
        return "Archiver";
    }
    return "";
}

TRunViews MakeRunViews(TViewedRun run, const std::string& path, const TRunSettings& settings,
                       const TRunViewOptions& options, TProgressObserver* observer) {
    TRunViews r;
    r.Run = run;
    r.Path = path;
    r.Settings = settings;
    r.Options = options;
    const std::vector<TStageCoder> stages = StagesOf(run);
    TMemoryStream io;
    std::unique_ptr<TOpenFile> file;
    // Only the block coder reads from an open file; for it io stays empty, and for the other runs
    // `file` stays null.
    if (!stages.empty() && stages.front() == TStageCoder::Blocks)
        file = std::make_unique<TOpenFile>(path);
    else
        io.LoadFromFile(path);
    const char* name = "ファイル";
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const TStageCoder coder = stages[i];
        TStageViews stage;
        stage.InputName = name;
        // Only the first stage may read the file, later ones read what the stage before left in
        // io. Every stage but the last is asked for output: with two stages, 1 < 2 holds for the
        // first and 2 < 2 fails for the second.
        RunStage(coder, io, i == 0 ? file.get() : nullptr, path, settings, options, observer,
                 i + 1 < stages.size(), stage);
        // This names the input of the next stage, so it is set only after RunStage has used the
        // current name.
        name = coder == TStageCoder::Huffman ? "Huffman の出力" : "LZ77 の出力";
        r.Stages.push_back(std::move(stage));
    }
    return r;
}

} // namespace cps::views
