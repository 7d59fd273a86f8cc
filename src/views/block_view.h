// The combined block coder's decisions on one input, as data to draw: a strip of its blocks,
// each with the form it kept (LZ77, Huffman-coded LZ77, Huffman, stored) and the sizes of the
// candidates it compared; totals by form; a profile of the kept bits per input byte.
//
// MakeBlockView streams the input through the coder's block engine (EncodeBlockStream, every
// thread the coder is set for) with a TBlockViewBuilder as its block observer and a sink that
// only counts: a 1 GiB file is read once, a few blocks in memory at a time, and its records
// take some 100 bytes per block (at most MaxBlocks of them are kept; the totals and the profile
// always cover every block).
#pragma once

#include "cps/coder_observer.h"
#include "views/bits_profile.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cps {
class TCompress;
class TByteSource;
} // namespace cps

namespace cps::views {

struct TBlockViewOptions {
    std::int32_t ProfileBins = 512;
    std::int32_t SmoothRadius = 0;
    std::int64_t MaxBlocks = 1 << 20; // records kept; blocks past it only count
};

struct TBlockView {
    std::int64_t InputBytes = 0;
    std::int64_t OutputBytes = 0;
    std::int32_t BlockSize = 0;
    std::int64_t BlockCount = 0;
    std::vector<TBlockRecord> Blocks; // in order; the first MaxBlocks
    bool BlocksCut = false;           // more blocks than MaxBlocks were written
    // By TBlockForm: blocks, their input bytes, their block streams' bytes.
    std::array<std::int64_t, 4> BlocksByForm{};
    std::array<std::int64_t, 4> InputByForm{};
    std::array<std::int64_t, 4> OutputByForm{};
    TBitsProfile Profile; // each block's kept bits spread over its bytes
};

// The observer behind MakeBlockView. The input's size lays out the profile's bins beforehand
// (0 when it is not known: the bins then grow with the input, as many in the end).
class TBlockViewBuilder : public TBlockObserver {
public:
    TBlockViewBuilder(const TBlockViewOptions& options, std::int64_t size);
    void OnBlock(const TBlockRecord& block) override;
    TBlockView Finish(const TCompress& coder);

private:
    TBlockViewOptions options_;
    TBlockView view_;
    TBitsProfileBuilder profile_;
};

// Encodes what `in` gives (`size` bytes, 0 when unknown) with the coder's settings and returns
// the view; nothing is written anywhere. Raises the coder's and the source's errors.
TBlockView MakeBlockView(TCompress& coder, TByteSource& in, std::int64_t size,
                         const TBlockViewOptions& options);

// "LZ77", "LZ77+Huffman", "Huffman", "stored".
const char* BlockFormName(TBlockForm form);

} // namespace cps::views
