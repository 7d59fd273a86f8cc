// The views of a run: the stages of the command, each coder run on its input with the window's
// settings.
#include "views/run_views.h"

#include "cps/archive_io.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/errors.h"
#include "cps/memory_stream.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

#include <algorithm>

namespace cps::views {

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes BytesOf(TBitStream& stream) {
    const std::uint8_t* p = stream.Memory();
    return TBytes(p, p + stream.Size());
}

// One stage on `input`; returns its output when `wantOutput` (a later stage reads it).
TBytes RunStage(TStageCoder coder, const TBytes& input, const TRunSettings& settings,
                const TRunViewOptions& options, TProgressObserver* observer, bool wantOutput,
                TStageViews& views) {
    views.Coder = coder;
    views.InputBytes = static_cast<std::int64_t>(input.size());
    const auto size = static_cast<std::int64_t>(input.size());
    TBytes output;
    switch (coder) {
    case TStageCoder::Huffman: {
        THuffman huffman;
        huffman.SetAllowStore(settings.AllowStore);
        huffman.SetObserver(observer); // the view's coder reports and stops through it too
        auto view =
            std::make_shared<THuffmanView>(MakeHuffmanView(input.data(), input.size(), huffman));
        views.OutputBytes = view->OutputBytes;
        if (view->Symbols > 0)
            views.Merges = std::make_shared<const THuffmanMergeSteps>(
                MakeHuffmanMergeSteps(view->FirstTable, view->Symbols));
        views.Huffman = std::move(view);
        if (wantOutput) {
            huffman.InStream().Write(input.data(), size);
            huffman.Encode();
            output = BytesOf(huffman.OutStream());
        }
        break;
    }
    case TStageCoder::LZ77: {
        TSlideDic lz77;
        ApplyStepSettings(lz77, settings.LZ77);
        lz77.SetObserver(observer);
        lz77.InStream().Write(input.data(), size);
        TLZ77ViewOptions o;
        o.WindowFrom = options.WindowFrom;
        o.WindowBytes = options.WindowBytes;
        o.ProfileBins = options.ProfileBins;
        views.LZ77 = std::make_shared<const TLZ77View>(MakeLZ77View(lz77, o));
        views.OutputBytes = lz77.OutStream().Size();
        if (wantOutput) output = BytesOf(lz77.OutStream());
        if (input.size() <= kLZ77StepLimit) {
            views.Steps = std::make_shared<const TLZ77Steps>(
                MakeLZ77Steps(input.data(), input.size(), settings.LZ77));
            views.StepInput = input;
        } else {
            views.StepsMissing = StepLimitText(input.size());
        }
        break;
    }
    case TStageCoder::Archive: {
        TArchiveReader reader(input.data(), input.size());
        views.Archive = std::make_shared<const TArchiveView>(MakeArchiveView(reader));
        views.OutputBytes = views.Archive->TotalData;
        break;
    }
    case TStageCoder::Blocks: {
        TCompress blocks;
        blocks.SetBlockSize(settings.BlockSize);
        blocks.Huffman().SetAllowStore(settings.AllowStore);
        ApplyStepSettings(blocks.SlideDic(), settings.LZ77);
        blocks.SetObserver(observer);
        TMemoryStream stream;
        stream.Write(input.data(), size);
        TStreamSource source(stream);
        TBlockViewOptions o;
        o.ProfileBins = options.ProfileBins;
        views.Blocks = std::make_shared<const TBlockView>(MakeBlockView(blocks, source, size, o));
        views.OutputBytes = views.Blocks->OutputBytes;
        break;
    }
    }
    return output;
}

} // namespace

std::int64_t BinFrom(const TBitsProfile& profile, std::size_t i) {
    return static_cast<std::int64_t>(i) * profile.BytesPerBin;
}

std::vector<TLZ77Token> WindowMatchesOfLength(const TTokenWindow& window, std::int32_t length) {
    std::vector<TLZ77Token> r;
    for (const TLZ77Token& t : window.Tokens)
        if (t.IsMatch() && t.Length == length) r.push_back(t);
    return r;
}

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
    TBytes input;
    {
        TMemoryStream file;
        file.LoadFromFile(path);
        input.assign(file.Memory(), file.Memory() + file.Size());
    }
    const char* name = "ファイル";
    const std::vector<TStageCoder> stages = StagesOf(run);
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const TStageCoder coder = stages[i];
        TStageViews stage;
        stage.InputName = name;
        input = RunStage(coder, input, settings, options, observer, i + 1 < stages.size(), stage);
        name = coder == TStageCoder::Huffman ? "Huffman の出力" : "LZ77 の出力";
        r.Stages.push_back(std::move(stage));
    }
    return r;
}

} // namespace cps::views
