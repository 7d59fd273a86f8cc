// The coders `compress`, `lz77+huffman` and `huffman+lz77` of the cps tool.
//
//   compress       the combined block coder, streamed: the input is read and the output written
//                  block by block on several threads (block_stream.h), so files larger than
//                  memory pass through with the bytes of the whole-stream TCompress::Encode
//   lz77+huffman   LZ77 over the whole input, then Huffman over LZ77's whole output -- the
//                  ".enc" file of the window's "LZ77 + Huffman" command; decoded in the reverse
//                  order
//   huffman+lz77   the same in the other order ("Huffman + LZ77")
//
// The inner coders are set as the tool sets every coder: Huffman with AllowStore on (off with
// --no-store) and no listings, LZ77 from the "lz77" option set (preset ratio by default). The
// "block" option set adds --block-size (encoding) and --threads (both directions).
#include "cli/cli_common.h"
#include "cli/codecs.h"
#include "cli/i18n.h"
#include "cli/io_adapters.h"
#include "cli/lz77_options.h"
#include "cli/progress_line.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace cps::cli {

namespace {

// The tool's defaults, chosen by measurement (README, "Choosing the defaults"): blocks of
// 256 KiB keep every core busy on inputs of a few megabytes and lose little against 1 MiB; and
// the inner LZ77 coder never gives up, because its give-up check judges a whole block by its
// first 2048 bytes, where the window is still empty (or the block begins in a binary part),
// and then Huffman alone codes text that LZ77 would have halved. A block that LZ77 does not
// shrink still falls back to Huffman or the stored form. The window and the library keep 65536
// and 95.
constexpr int kToolBlockSize = 262144;
constexpr int kToolGiveUpRatio = 0;
// Without a named preset a block keeps the Huffman-coded LZ77 form (or the Huffman coded raw
// block) only when it saves at least 1 % against the LZ77 form (the stored form): below that,
// its decoding at about half the speed costs more than the bytes are worth (measured: README,
// "Decoding speed"). A named preset keeps the combined coder's rule and its bytes exactly.
constexpr int kToolMinSlowFormSaving = 10; // thousandths

struct TBlockSettings {
    int BlockSize = kToolBlockSize;
    int Threads = 0;
};

TBlockSettings blockSettings;

} // namespace

void ConfigureCompress(TCompress& coder, TDirection direction) {
    coder.SetThreads(blockSettings.Threads);
    if (direction == TDirection::Encode) {
        coder.SetBlockSize(blockSettings.BlockSize);
        ConfigureHuffman(coder.Huffman());
        coder.Huffman().SetMakeNodeList(false);
        ConfigureLZ77(coder.SlideDic(), kToolGiveUpRatio, true);
        if (!LZ77PresetGiven() && !coder.SlideDic().OptimalParse())
            coder.SetMinSlowFormSaving(kToolMinSlowFormSaving);
    }
}

namespace {

void RegisterBlockOptions(TCoderRegistry& registry) {
    registry.AddOptionSet({"block", [](CLI::Option_group& group, TDirection direction) {
                               if (direction == TDirection::Encode)
                                   group
                                       .add_option("--block-size", blockSettings.BlockSize,
                                                   Tr("Block length in bytes"))
                                       ->check(RangeOf(1024, 1048576, 1024))
                                       ->capture_default_str();
                               group
                                   .add_option("--threads", blockSettings.Threads,
                                               Tr("Threads coding blocks, this one included (0: "
                                                  "one per processor the run may use, at most 8 "
                                                  "when decoding); the bytes do not depend on it"))
                                   ->check(RangeOf(0, 256))
                                   ->capture_default_str();
                           }});
}

void RegisterCompress(TCoderRegistry& registry) {
    TCoder coder;
    coder.Name = "compress";
    coder.Summary =
        TrLater("block coder: per block LZ77, Huffman-coded LZ77, or Huffman (or stored)");
    coder.OptionSets = {"huffman", "lz77", "block"};
    coder.EncodeStreaming = [](TInputSource& in, TOutputSink& out) {
        TCompress compress;
        ConfigureCompress(compress, TDirection::Encode);
        const TCoderProgress progress(compress);
        TInputBytes source(in);
        TOutputBytes sink(out);
        EncodeBlockStream(compress, source, sink);
    };
    coder.DecodeStreaming = [](TInputSource& in, TOutputSink& out) {
        TCompress compress;
        ConfigureCompress(compress, TDirection::Decode);
        const TCoderProgress progress(compress);
        TInputBytes source(in);
        TOutputBytes sink(out);
        DecodeBlockStream(compress, source, sink);
    };
    registry.AddCoder(std::move(coder));
}

// The chained coders move the first coder's whole output into the second coder's input, as
// the window's chained commands do.
void RegisterChained(TCoderRegistry& registry) {
    TCoder lzHuff;
    lzHuff.Name = "lz77+huffman";
    lzHuff.Summary = TrLater("LZ77, then Huffman over LZ77's whole output");
    lzHuff.OptionSets = {"huffman", "lz77"};
    lzHuff.Encode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        THuffman huffman;
        ConfigureLZ77(lz77);
        ConfigureHuffman(huffman);
        lz77.InStream().SwapContents(in);
        // With the optimal parse the exact encoder's parse runs too, and the smaller result
        // is kept: Huffman may shrink that stream more, and where the exact encoder gives up
        // on the input (its stored form, which Huffman then codes), the optimal parse may
        // still code a stream Huffman can hardly shrink.
        const bool both = lz77.OptimalParse();
        const int parts = both ? 4 : 2;
        EncodeWithProgress(lz77, 0, parts);
        huffman.InStream().SwapContents(lz77.OutStream());
        EncodeWithProgress(huffman, 1, parts);
        out.SwapContents(huffman.OutStream());
        if (both) {
            lz77.SetOptimalParse(false);
            EncodeWithProgress(lz77, 2, parts);
            huffman.InStream().SwapContents(lz77.OutStream());
            EncodeWithProgress(huffman, 3, parts);
            if (huffman.OutStream().Size() < out.Size()) out.SwapContents(huffman.OutStream());
        }
    };
    lzHuff.Decode = [](TBitStream& in, TBitStream& out) {
        THuffman huffman;
        TSlideDic lz77;
        huffman.InStream().SwapContents(in);
        DecodeWithProgress(huffman, 0, 2);
        lz77.InStream().SwapContents(huffman.OutStream());
        DecodeWithProgress(lz77, 1, 2);
        out.SwapContents(lz77.OutStream());
    };
    registry.AddCoder(std::move(lzHuff));

    TCoder huffLz;
    huffLz.Name = "huffman+lz77";
    huffLz.Summary = TrLater("Huffman, then LZ77 over Huffman's whole output");
    huffLz.OptionSets = {"huffman", "lz77"};
    huffLz.Encode = [](TBitStream& in, TBitStream& out) {
        THuffman huffman;
        TSlideDic lz77;
        ConfigureHuffman(huffman);
        ConfigureLZ77(lz77);
        huffman.InStream().SwapContents(in);
        EncodeWithProgress(huffman, 0, 2);
        lz77.InStream().SwapContents(huffman.OutStream());
        EncodeWithProgress(lz77, 1, 2);
        out.SwapContents(lz77.OutStream());
    };
    huffLz.Decode = [](TBitStream& in, TBitStream& out) {
        TSlideDic lz77;
        THuffman huffman;
        lz77.InStream().SwapContents(in);
        DecodeWithProgress(lz77, 0, 2);
        huffman.InStream().SwapContents(lz77.OutStream());
        DecodeWithProgress(huffman, 1, 2);
        out.SwapContents(huffman.OutStream());
    };
    registry.AddCoder(std::move(huffLz));
}

} // namespace

void RegisterCompressCoders(TCoderRegistry& registry) {
    RegisterBlockOptions(registry);
    RegisterCompress(registry);
    RegisterChained(registry);
}

} // namespace cps::cli
