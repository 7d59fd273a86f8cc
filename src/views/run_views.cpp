// The views of a run: the stages of the command, each coder run on its input with the window's
// settings.
#include "views/run_views.h"

#include "cps/block_coder.h"
#include "cps/errors.h"
#include "cps/memory_stream.h"
#include "cps/progress.h"
#include "cps/slide_dic.h"

namespace cps::views {

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes BytesOf(TBitStream& stream) {
    const std::uint8_t* p = stream.Memory();
    return TBytes(p, p + stream.Size());
}

// One stage on `input`; returns its output.
TBytes RunStage(TStageCoder coder, const TBytes& input, const TRunSettings& settings,
                TProgressObserver* observer, TStageViews& views) {
    views.Coder = coder;
    views.InputBytes = static_cast<std::int64_t>(input.size());
    const auto size = static_cast<std::int64_t>(input.size());
    TBytes output;
    switch (coder) {
    case TStageCoder::Huffman: {
        THuffman huffman;
        huffman.SetAllowStore(settings.AllowStore);
        huffman.SetObserver(observer);
        huffman.InStream().Write(input.data(), size);
        huffman.Encode();
        output = BytesOf(huffman.OutStream());
        try {
            views.Merges = std::make_shared<const THuffmanMergeSteps>(
                MakeHuffmanMergeSteps(input.data(), input.size()));
        } catch (const Exception& e) {
            views.StepsMissing = e.Message();
        }
        break;
    }
    case TStageCoder::LZ77: {
        TSlideDic lz77;
        ApplyStepSettings(lz77, settings.LZ77);
        lz77.SetObserver(observer);
        lz77.InStream().Write(input.data(), size);
        lz77.Encode();
        output = BytesOf(lz77.OutStream());
        if (input.size() <= kLZ77StepLimit) {
            views.Steps = std::make_shared<const TLZ77Steps>(
                MakeLZ77Steps(input.data(), input.size(), settings.LZ77));
            views.StepInput = input;
        } else {
            views.StepsMissing = StepLimitText(input.size());
        }
        break;
    }
    case TStageCoder::Blocks: {
        TCompress blocks;
        blocks.SetBlockSize(settings.BlockSize);
        blocks.Huffman().SetAllowStore(settings.AllowStore);
        ApplyStepSettings(blocks.SlideDic(), settings.LZ77);
        blocks.SetObserver(observer);
        blocks.InStream().Write(input.data(), size);
        blocks.Encode();
        output = BytesOf(blocks.OutStream());
        break;
    }
    }
    views.OutputBytes = static_cast<std::int64_t>(output.size());
    return output;
}

} // namespace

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
    }
    return "";
}

TRunViews MakeRunViews(TViewedRun run, const std::string& path, const TRunSettings& settings,
                       TProgressObserver* observer) {
    TRunViews r;
    r.Run = run;
    r.Path = path;
    TBytes input;
    {
        TMemoryStream file;
        file.LoadFromFile(path);
        input.assign(file.Memory(), file.Memory() + file.Size());
    }
    const char* name = "ファイル";
    for (const TStageCoder coder : StagesOf(run)) {
        TStageViews stage;
        stage.InputName = name;
        input = RunStage(coder, input, settings, observer, stage);
        name = coder == TStageCoder::Huffman ? "Huffman の出力" : "LZ77 の出力";
        r.Stages.push_back(std::move(stage));
    }
    return r;
}

} // namespace cps::views
