// TCompress: the combined block coder's object -- construction, the settings, BlockInfo, the
// stream chores -- and its whole-stream Encode and Decode, which run the block engine of
// block_stream.cpp over InStream and OutStream (the per-block rule and the one mend to it are
// described there).
#include "cps/block_coder.h"

#include "cps/block_stream.h"
#include "cps/common.h"
#include "cps/ticks.h"

namespace cps {

namespace {

constexpr std::int32_t kMinBlockSize = 1024;
constexpr std::int32_t kMaxBlockSize = 1048576;
// A block is at most 2 x BlockSize - 1 bytes: its LZ77 and Huffman streams stay far below the
// 2^30 bytes their 30-bit DataBytes can describe, so no input size is refused here.
static_assert(2 * std::int64_t{kMaxBlockSize} * 2 + 1024 < kMaxDataBytes,
              "every single block stream fits its 30-bit DataBytes");

std::unique_ptr<TBitStream> NewStream() {
    auto stream = std::make_unique<TBitStream>();
    stream->SetLowBitFirst(true);
    return stream;
}

} // namespace

TCompress::TCompress()
    : InStream_(NewStream()), OutStream_(NewStream()), Huffman_(std::make_unique<THuffman>()),
      SlideDic_(std::make_unique<TSlideDic>()) {}

TCompress::~TCompress() {
    Clear();
    // The members go in reverse order of creation: SlideDic, Huffman, OutStream, InStream.
}

std::int32_t TCompress::BlockInfo(TBitStream& stream, std::int32_t& mode) {
    return BlockStreamInfo(stream, mode);
}

std::int64_t TCompress::Encode() {
    const std::uint32_t start = GetTickCount();
    EncodeInMemory(*this);
    ElapsedTime_ = GetTickCount() - start;
    return OutStream_->Size();
}

std::int64_t TCompress::Decode() {
    const std::uint32_t start = GetTickCount();
    try {
        DecodeInMemory(*this);
    } catch (...) {
        ElapsedTime_ = GetTickCount() - start;
        throw;
    }
    ElapsedTime_ = GetTickCount() - start;
    return OutStream_->Size();
}

void TCompress::SwapStreams() {
    InStream_->SwapContents(*OutStream_);
    InStream_->Seek(0, 0);
    OutStream_->Seek(0, 0);
}

void TCompress::Clear() {
    SlideDic_->Clear();
    Huffman_->Clear();
    OutStream_->Clear();
    OutStream_->SetBitPosition(0);
    InStream_->Clear();
    InStream_->SetBitPosition(0);
}

std::string TCompress::ElapsedText() const {
    return ElapsedTimeText(ElapsedTime_);
}

void TCompress::SetBlockSize(std::int32_t value) {
    if (value >= kMinBlockSize && value <= kMaxBlockSize && value % 1024 == 0) BlockSize_ = value;
}

} // namespace cps
