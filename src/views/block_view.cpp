// The block view (block_view.h): the block engine's records, counted as they come.
#include "views/block_view.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"

namespace cps::views {

namespace {

// A sink that keeps nothing: the view needs the sizes, not the bytes.
class TCountingSink : public TByteSink {
public:
    void Write(const void*, std::size_t count) override {
        Bytes += static_cast<std::int64_t>(count);
    }
    std::int64_t Bytes = 0;
};

} // namespace

TBlockViewBuilder::TBlockViewBuilder(const TBlockViewOptions& options, std::int64_t size)
    : options_(options) {
    profile_.Start(size, options_.ProfileBins); // a size of 0: the bins grow as blocks come
}

void TBlockViewBuilder::OnBlock(const TBlockRecord& block) {
    TBlockView& v = view_;
    v.BlockCount += 1;
    v.InputBytes += block.Size;
    v.OutputBytes += block.Candidates.KeptSize;
    const auto form = static_cast<std::size_t>(block.Candidates.Kept);
    // The form indexes arrays of four; a value outside them still counts in the overall totals.
    if (form < 4) {
        v.BlocksByForm[form] += 1;
        v.InputByForm[form] += block.Size;
        v.OutputByForm[form] += block.Candidates.KeptSize;
    }
    if (static_cast<std::int64_t>(v.Blocks.size()) < options_.MaxBlocks)
        v.Blocks.push_back(block);
    else
        v.BlocksCut = true;
    // KeptSize is in bytes and the profile in bits: a block of 1000 bytes kept in 250 adds 2000
    // bits, 2 for each input byte.
    profile_.Add(block.Offset, block.Size, 8.0 * static_cast<double>(block.Candidates.KeptSize));
}

TBlockView TBlockViewBuilder::Finish(const TCompress& coder) {
    // The view is moved out and profile_ is emptied by its own Finish. Only the constructor starts
    // the profile, so another input needs a new builder.
    TBlockView v = std::move(view_);
    view_ = TBlockView{};
    v.BlockSize = coder.BlockSize();
    v.Profile = profile_.Finish(options_.SmoothRadius);
    return v;
}

TBlockView MakeBlockView(TCompress& coder, TByteSource& in, std::int64_t size,
                         const TBlockViewOptions& options) {
    TBlockViewBuilder builder(options, size);
    // Saved before it is replaced, so the caller's own observer can be put back afterwards.
    TBlockObserver* const before = coder.BlockObserver();
    coder.SetBlockObserver(&builder);
    // The destructor also runs when encoding throws, so the coder is never left pointing at the
    // local builder. Being declared after the builder, this object is destroyed first, while the
    // builder still exists.
    struct TRestore {
        TCompress& Coder;
        TBlockObserver* Before;
        ~TRestore() { Coder.SetBlockObserver(Before); }
    } restore{coder, before};
    TCountingSink sink;
    EncodeBlockStream(coder, in, sink);
    return builder.Finish(coder);
}

const char* BlockFormName(TBlockForm form) {
    switch (form) {
    case TBlockForm::kLZ77:
        return "LZ77";
    case TBlockForm::kHuffmanLZ77:
        return "LZ77+Huffman";
    case TBlockForm::kHuffman:
        return "Huffman";
    case TBlockForm::kStored:
        return "stored";
    }
    // Reached only by a value outside the four forms. The switch has no default, which lets a
    // compiler warn when a new form is not handled.
    return "?";
}

} // namespace cps::views
