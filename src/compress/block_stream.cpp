// The block engine: one block's coding and decoding, the header walk, and the runner that
// codes blocks on several threads and writes them in order (the pipeline is drawn in
// block_stream.h).
//
// Choice per block (the combined coder's fixed rule; n = block size, d = LZ77 output size):
//
//     d > n    LZ77 does not pay: the Huffman coder codes the raw block (mode 1, or the stored
//              form, mode 0, when that is larger than the block)
//     d <= n   the Huffman coder codes the LZ77 stream; its output is kept when not larger
//              than d (mode 1, a tie goes to it), else the LZ77 stream itself (mode 2)
//
// The decoder unpacks a mode 0 or 1 block a second time when the Huffman coder's output is
// itself exactly one complete LZ77 stream (mode 0 or 2, its length equal to the output's) --
// that is how the Huffman-coded LZ77 form comes back. A raw block that happens to look like
// that (a file written by the LZ77 coder, or just the four bytes 00 00 00 00) would be
// unpacked too and come back as something else. For such a block, and only for it, the
// encoder Huffman-codes the block's LZ77 stored form (the field n x 4, then the block)
// instead of the raw block: the unchanged decoder unwraps the Huffman layer, sees a complete
// stored LZ77 stream and unwraps it exactly once, giving the block. Every other block is
// written exactly by the rule above, and every stream written by that rule reads as before.
#include "cps/block_stream.h"

#include "compress/test_seams.h"

#include "cps/block_coder.h"
#include "cps/common.h"
#include "cps/errors.h"
#include "cps/huffman.h"
#include "cps/slide_dic.h"
#include "platform/processors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace cps {

// ---- sources and sinks --------------------------------------------------------------------

TByteSource::~TByteSource() = default;
TByteSink::~TByteSink() = default;

std::size_t TByteSource::ReadFully(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = Read(p + done, count - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

TStreamSource::TStreamSource(const TMemoryStream& stream, std::int64_t from)
    : stream_(stream), position_(from < 0 ? 0 : from) {}

std::size_t TStreamSource::Read(void* buffer, std::size_t count) {
    const std::int64_t left = stream_.Size() - position_;
    if (left <= 0 || count == 0) return 0;
    // `count` clamped to INT64_MAX; on a 32-bit size_t (WebAssembly) it always fits.
    const std::int64_t wanted = static_cast<std::uint64_t>(count) > std::uint64_t{INT64_MAX}
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(count);
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, wanted));
    std::memcpy(buffer, stream_.Memory() + position_, n);
    position_ += static_cast<std::int64_t>(n);
    return n;
}

void TStreamSink::Write(const void* buffer, std::size_t count) {
    if (count > 0) stream_.Write(buffer, static_cast<std::int64_t>(count));
}

std::size_t TFdSource::Read(void* buffer, std::size_t count) {
    // One read() never asks for more than 1 GiB, which every kernel accepts.
    const std::size_t ask = std::min<std::size_t>(count, std::size_t{1} << 30);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, ask);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) RaiseFileReadError(name_, errno);
    }
}

void TFdSink::Write(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::size_t ask = std::min<std::size_t>(count, std::size_t{1} << 30);
        const ssize_t n = ::write(fd_, p, ask);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) RaiseFileWriteError(name_, n < 0 ? errno : ENOSPC);
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

// ---- one block ----------------------------------------------------------------------------

namespace {

// The header of a block stream, least significant bit first:
//
//     bytes 0-3   W: bits 0-1 mode, bits 2-31 DataBytes
//     byte 4      bits 0-2 ExtraBits (modes 1, 2); bits 3-7 CountWidth (mode 1)
//     byte 5      SymbolCount, 0 meaning 256 (mode 1)
//
//     mode 0   length = DataBytes + 4
//     mode 1   length = DataBytes + (ExtraBits != 0) + 6 + SymbolCount + 2 x CountWidth
//     mode 2   length = DataBytes + (ExtraBits != 0) + 7
constexpr std::size_t kHeaderBytes[3] = {4, 6, 5}; // bytes that fix the length, by mode

// The largest length the fields can claim stays far inside 32 bits, so BlockInfo's 32-bit
// result never overflows.
static_assert((std::int64_t{1} << 30) - 1 + 1 + 6 + 256 + 2 * 31 < INT32_MAX, "BlockInfo length");

void Append(std::vector<std::uint8_t>& out, const TMemoryStream& stream, std::int64_t count) {
    if (count <= 0) return;
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t old = out.size();
    out.resize(old + n);
    std::memcpy(out.data() + old, stream.Memory(), n);
}

void Load(TMemoryStream& stream, const std::uint8_t* data, std::size_t size) {
    if (size > 0) stream.Write(data, static_cast<std::int64_t>(size));
}

} // namespace

std::int64_t BlockStreamClaimedLength(const std::uint8_t* data, std::size_t available,
                                      std::int32_t& mode) {
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < available ? data[i] : 0u; };
    const std::uint32_t w = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    mode = static_cast<std::int32_t>(w & 3);
    const std::int64_t dataBytes = w >> 2;
    switch (mode) {
    case 0:
        return dataBytes + 4;
    case 1: {
        const std::uint32_t cw = byte(4) >> 3;
        const std::uint32_t sc = byte(5) == 0 ? 256 : byte(5);
        return dataBytes + ((byte(4) & 7) != 0) + sc + 2 * cw + 6;
    }
    case 2:
        return dataBytes + ((byte(4) & 7) != 0) + 7;
    default:
        mode = -1;
        return -1;
    }
}

std::int64_t BlockStreamLength(const std::uint8_t* data, std::size_t available,
                               std::int32_t& mode) {
    mode = -1;
    if (available < 4) return -1;
    const std::int64_t len = BlockStreamClaimedLength(data, available, mode);
    if (mode < 0 || len > static_cast<std::int64_t>(available)) {
        mode = -1;
        return -1;
    }
    return len;
}

std::int32_t BlockStreamInfo(TBitStream& stream, std::int32_t& mode) {
    const std::int64_t p = stream.Position();
    if (p < 0 || p > stream.Size() - 4) {
        mode = -1;
        return -1;
    }
    stream.SetBitPosition(0);
    const std::uint32_t w = stream.ReadValue(32);
    mode = static_cast<std::int32_t>(w % 4);
    std::int64_t len = w / 4;
    if (mode == 0) {
        len += 4;
    } else if (mode == 1) {
        if (stream.ReadValue(3) != 0) len += 1;
        const std::uint32_t cw = stream.ReadValue(5);
        std::uint32_t sc = stream.ReadValue(8);
        if (sc == 0) sc = 256;
        len += sc + 2 * cw + 6;
    } else if (mode == 2) {
        if (stream.ReadValue(3) != 0) len += 1;
        len += 7;
    } else {
        mode = -1;
        len = -1;
    }
    if (mode >= 0 && stream.Size() - p < len) {
        mode = -1;
        len = -1;
    }
    stream.Seek(p, 0);
    return static_cast<std::int32_t>(len);
}

bool IsWholeLZ77Stream(const std::uint8_t* data, std::size_t size) {
    std::int32_t mode;
    const std::int64_t len = BlockStreamLength(data, size, mode);
    return (mode == 0 || mode == 2) && len == static_cast<std::int64_t>(size);
}

namespace {

// True when the slower of two forms, `slow` bytes against the faster's `fast`, saves less than
// `permille` thousandths of `fast` (never with 0: the combined coder's own rule).
bool SavesTooLittle(std::int64_t slow, std::int64_t fast, std::int32_t permille) {
    return permille > 0 && (fast - slow) * 1000 < std::int64_t{permille} * fast;
}

// The combined coder's rule on one block with the inner coders' own settings (see the essay
// above), the slower forms held to `minSaving` (TCompress::SetMinSlowFormSaving).
void EncodeByRule(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                  std::size_t size, std::vector<std::uint8_t>& out, TBlockCandidates* candidates,
                  std::int32_t minSaving) {
    slideDic.Clear();
    Load(slideDic.InStream(), data, size);
    const std::int64_t n = static_cast<std::int64_t>(size);
    const std::int64_t d = slideDic.Encode();
    huffman.Clear();
    // The mode bits of a stream the coders just wrote (both write at least the 4-byte field).
    const auto storedForm = [](const TBitStream& s) { return (s.Memory()[0] & 3u) == kModeStored; };
    if (d > n) {
        TBitStream& in = huffman.InStream();
        const bool mended = IsWholeLZ77Stream(data, size);
        if (mended) {
            // The block would be unpacked twice: code its stored LZ77 form instead (see the
            // essay above). Blocks are at most 2 x 1048576 - 1 bytes, so n x 4 fits.
            in.WriteValue(static_cast<std::uint32_t>(n) * 4, 32);
        }
        Load(in, data, size);
        std::int64_t e = huffman.Encode();
        const std::int64_t storedSize = in.Size() + 4;
        // The Huffman coded form that saves too little against the stored form gives way to
        // it, which the decoder copies instead of decoding (where the stored form is allowed).
        if (huffman.AllowStore() && !storedForm(huffman.OutStream()) &&
            SavesTooLittle(e, storedSize, minSaving))
            e = huffman.EncodeStored();
        Append(out, huffman.OutStream(), e);
        if (candidates != nullptr) {
            const bool stored = storedForm(huffman.OutStream());
            *candidates = TBlockCandidates{};
            candidates->LZ77Size = d;
            candidates->LZ77Stored = storedForm(slideDic.OutStream());
            candidates->HuffmanSize = e;
            candidates->HuffmanStored = stored;
            candidates->Mended = mended;
            candidates->Kept = stored ? TBlockForm::kStored : TBlockForm::kHuffman;
            candidates->KeptSize = e;
        }
    } else {
        huffman.InStream().Write(slideDic.OutStream().Memory(), d);
        const std::int64_t e = huffman.Encode();
        // A tie goes to the Huffman coded form; with a minimum saving, so does nothing below it.
        const bool keepLZ77 = e > d || SavesTooLittle(e, d, minSaving);
        if (keepLZ77)
            Append(out, slideDic.OutStream(), d);
        else
            Append(out, huffman.OutStream(), e);
        if (candidates != nullptr) {
            *candidates = TBlockCandidates{};
            candidates->LZ77Size = d;
            candidates->LZ77Stored = storedForm(slideDic.OutStream());
            candidates->HuffmanLZ77Size = e;
            candidates->HuffmanStored = storedForm(huffman.OutStream());
            // d <= n: the LZ77 coder's own stored form (n + 4 bytes) never gets here.
            candidates->Kept = keepLZ77 ? TBlockForm::kLZ77 : TBlockForm::kHuffmanLZ77;
            candidates->KeptSize = keepLZ77 ? d : e;
        }
    }
}

} // namespace

void EncodeOneBlock(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                    std::size_t size, std::vector<std::uint8_t>& out, TBlockCandidates* candidates,
                    std::int32_t minSaving) {
    const std::size_t mark = out.size();
    EncodeByRule(huffman, slideDic, data, size, out, candidates, minSaving);
    if (!slideDic.OptimalParse()) return;
    // The optimal parse gives the smallest LZ77 stream, but the rule may then keep a larger
    // block stream than the exact encoder's parse leads it to: a slightly smaller LZ77 stream
    // "pays" where the exact one did not and the raw block's Huffman form, never compared then,
    // was smaller; or the Huffman coder shrinks the exact parse's stream more. So the block is
    // coded by the exact encoder as well (the same settings without the optimal parse: the
    // ratio preset under the max preset) and the smaller block stream is kept, the optimal
    // one on a tie. Both are written by the rule, so either reads back as the block.
    struct TRestore {
        TSlideDic& Coder;
        ~TRestore() { Coder.SetOptimalParse(true); }
    } restore{slideDic};
    slideDic.SetOptimalParse(false);
    std::vector<std::uint8_t> exact;
    TBlockCandidates exactCandidates;
    EncodeByRule(huffman, slideDic, data, size, exact,
                 candidates != nullptr ? &exactCandidates : nullptr, minSaving);
    if (exact.size() >= out.size() - mark) return;
    out.resize(mark);
    out.insert(out.end(), exact.begin(), exact.end());
    if (candidates != nullptr) *candidates = exactCandidates;
}

namespace {

// Gives a coder a decode limit for one block and its own one back afterwards.
template <class TCoder> class TLimitScope {
public:
    TLimitScope(TCoder& coder, std::int64_t limit) : coder_(coder), old_(coder.DecodeLimit()) {
        coder_.SetDecodeLimit(limit);
    }
    ~TLimitScope() { coder_.SetDecodeLimit(old_); }
    TLimitScope(const TLimitScope&) = delete;
    TLimitScope& operator=(const TLimitScope&) = delete;

private:
    TCoder& coder_;
    const std::int64_t old_;
};

// The longest Huffman layer of a mode 0 or 1 block that can decode to at most `limit` bytes,
// so that a limit at a block's exact size never refuses it. The layer is the content itself,
// or a nested LZ77 stream: the stored form (4 bytes more, the mend of EncodeOneBlock) or the
// coded form, whose decoder spends at most 38 token bits on a token of at least 3 bytes
// (1 + 13 + 8 + 16: flag, longest length code, longest bit-count code, 16 distance bits) or 9
// on a literal, so under 13 bits a byte, and leaves fewer than 9 bits of the stream's last
// bytes unread: 7 header bytes + (13 x limit + 16) / 8 + 1 at the most. Encoders write no
// such coded form (a longer one than the stored form is never kept), but a peer's decoder
// reads it, and so does ours without a limit.
std::int64_t HuffmanLayerLimit(std::int64_t limit) {
    if (limit > kMaxDataBytes) return limit;
    return std::max(limit + 4, 8 + (13 * limit + 16) / 8);
}

// Fills an inner coder's InStream with the block: taken over from `owned` when given (no copy),
// else copied.
void LoadBlock(TMemoryStream& stream, const std::uint8_t* data, std::size_t size,
               TMemoryStream* owned) {
    if (owned) {
        stream.SwapContents(*owned);
        owned->Clear();
        stream.SetPosition(0);
    } else {
        Load(stream, data, size);
    }
}

} // namespace

TBlockContent DecodeBlockContent(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                                 std::size_t size, std::int32_t mode, std::int64_t limit,
                                 TMemoryStream* owned) {
    auto whole = [](TMemoryStream& s, std::int64_t from = 0) {
        return TBlockContent{s.Memory() + from, static_cast<std::size_t>(s.Size() - from)};
    };
    if (mode == static_cast<std::int32_t>(kModeLZ77)) {
        slideDic.Clear();
        LoadBlock(slideDic.InStream(), data, size, owned);
        TLimitScope<TSlideDic> scope(slideDic, limit);
        slideDic.Decode();
        return whole(slideDic.OutStream());
    }
    huffman.Clear();
    LoadBlock(huffman.InStream(), data, size, owned);
    {
        TLimitScope<THuffman> scope(huffman, HuffmanLayerLimit(limit));
        if (huffman.Decode() <= 0) return {};
    }
    TBitStream& x = huffman.OutStream();
    x.SetPosition(0);
    std::int32_t mode2;
    const std::int32_t len2 = BlockStreamInfo(x, mode2);
    if ((mode2 != 0 && mode2 != 2) || len2 != x.Size()) {
        if (x.Size() > limit) RaiseDecodeLimit();
        return whole(x);
    }
    if (mode2 == 0) {
        // A stored LZ77 stream, whose length BlockStreamInfo has checked: its content is what
        // follows the 4-byte field, read in place rather than copied once more.
        if (len2 - 4 > limit) RaiseDecodeLimit();
        return whole(x, 4);
    }
    // The LZ77 stream moves to the LZ77 coder, and the packed block is dropped: a hostile
    // block is never held twice.
    slideDic.Clear();
    slideDic.InStream().SwapContents(x);
    huffman.InStream().Clear();
    TLimitScope<TSlideDic> scope(slideDic, limit);
    slideDic.Decode();
    return whole(slideDic.OutStream());
}

void DecodeOneBlock(THuffman& huffman, TSlideDic& slideDic, const std::uint8_t* data,
                    std::size_t size, std::int32_t mode, std::vector<std::uint8_t>& out) {
    const TBlockContent content =
        DecodeBlockContent(huffman, slideDic, data, size, mode, kNoDecodeLimit);
    if (content.Size == 0) return;
    const std::size_t old = out.size();
    out.resize(old + content.Size);
    std::memcpy(out.data() + old, content.Data, content.Size);
}

namespace {

// Every parameter of an inner coder pair, as plain values that any thread may read.
struct TCoderSettings {
    TCoderSettings() = default;
    TCoderSettings(const THuffman& h, const TSlideDic& s) {
        ReadFrom(h);
        ReadFrom(s);
    }
    void ReadFrom(const THuffman& h) {
        AllowStore = h.AllowStore();
        MakeNodeList = h.MakeNodeList();
    }
    void ReadFrom(const TSlideDic& s) {
        DicSize = s.DicSize();
        MaxMatch = s.MaxMatch();
        GiveUpRatio = s.GiveUpRatio();
        LazyCount = s.LazyCount();
        SearchMode = s.SearchMode();
        HashSize = s.HashSize();
        OptimalParse = s.OptimalParse();
        ChainLevel = s.ChainLevel();
    }
    void ApplyTo(THuffman& h) const {
        h.SetAllowStore(AllowStore);
        h.SetMakeNodeList(MakeNodeList);
    }
    void ApplyTo(TSlideDic& s) const {
        s.SetDicSize(DicSize);
        s.SetMaxMatch(MaxMatch);
        s.SetGiveUpRatio(GiveUpRatio);
        s.SetLazyCount(LazyCount);
        s.SetSearchMode(SearchMode);
        s.SetHashSize(HashSize);
        s.SetOptimalParse(OptimalParse);
        s.SetChainLevel(ChainLevel);
    }

    bool AllowStore = true, MakeNodeList = false, OptimalParse = false;
    std::int32_t DicSize = 0, MaxMatch = 0, GiveUpRatio = 0, LazyCount = 0, SearchMode = 0,
                 HashSize = 0, ChainLevel = 0;
};

} // namespace

void CopyCoderSettings(const THuffman& from, THuffman& to) {
    TCoderSettings settings;
    settings.ReadFrom(from);
    settings.ApplyTo(to);
}

void CopyCoderSettings(const TSlideDic& from, TSlideDic& to) {
    TCoderSettings settings;
    settings.ReadFrom(from);
    settings.ApplyTo(to);
}

int EffectiveThreads(int threads) {
    if (threads > 0) return threads;
    return std::min(AvailableProcessors(), 256);
}

int EffectiveDecodeThreads(int threads) {
    if (threads > 0) return threads;
    return std::min(EffectiveThreads(0), kMostDefaultDecodeThreads);
}

// ---- the runner ---------------------------------------------------------------------------

namespace {

// A block decodes in well under a millisecond; a worker that has not given the next block to
// write by then has most likely lost its processor to other work.
std::atomic<std::int64_t> gBackupDelay{1000}; // microseconds

} // namespace

void SetDecodeBackupDelay(std::chrono::microseconds delay) {
    gBackupDelay.store(std::max<std::int64_t>(0, delay.count()));
}

namespace {

struct TBlockJob {
    const std::uint8_t* Data = nullptr; // the block: into Storage, or borrowed from a stream
    std::size_t Size = 0;
    TMemoryStream Storage;
    std::int32_t Mode = 0; // decoding: the block stream's mode
    std::vector<std::uint8_t> Output;
    std::exception_ptr Error;
    // Encoding with a block observer: the candidates the block compared.
    bool Observed = false;
    TBlockCandidates Candidates;
    // Encoding: the owner's TCompress::MinSlowFormSaving.
    std::int32_t MinSlowFormSaving = 0;
    // Decoding: the most bytes a worker may give (its reservation), and the block's fate.
    std::int64_t Limit = kNoDecodeLimit;
    bool Alone = false;     // decoded at its turn on the caller's thread, into the sink
    bool Oversized = false; // a worker stopped it at Limit: decoded alone at its turn
    // Guarded by the runner's mutex once the job is queued:
    bool Done = false;
    bool Taken = false;  // a worker is coding it
    bool Sealed = false; // that worker is past its work: no backup may start
    // Decoding: the caller coded the job as well (HelpOrWait), into Backup, because it was the
    // next to write and its worker had not finished; the worker's result is then dropped.
    bool Backed = false;
    std::unique_ptr<TBlockJob> Backup; // the caller's thread only, complete once set
};

enum class TNext { End, Block, LastBlock };
using TProducer = std::function<TNext(TBlockJob&)>;
using TWork = void (*)(THuffman&, TSlideDic&, TBlockJob&);

void EncodeJob(THuffman& huffman, TSlideDic& slideDic, TBlockJob& job) {
    EncodeOneBlock(huffman, slideDic, job.Data, job.Size, job.Output,
                   job.Observed ? &job.Candidates : nullptr, job.MinSlowFormSaving);
}

void DecodeJob(THuffman& huffman, TSlideDic& slideDic, TBlockJob& job) {
    const TBlockContent content =
        DecodeBlockContent(huffman, slideDic, job.Data, job.Size, job.Mode, job.Limit);
    job.Output.assign(content.Data, content.Data + content.Size);
}

// What decoding adds to a run: the budget for blocks in flight and the limit on the output.
struct TDecodeBounds {
    std::int64_t Budget = kDefaultDecodeBudget;
    std::int64_t Limit = kNoDecodeLimit;
};

// Runs jobs from a producer: with one thread every block on the owner's coders on the
// caller's thread, else on worker threads with coders of their own (the last block of an
// encoding, and the blocks decoded alone, on the owner's). The outputs go to the sink strictly
// in order; the first failing job (in order) ends the run with its error, after the jobs before
// it have been written. The owner's observer hears of every block written (its input bytes out
// of `total`, 0 when unknown) and may stop the run there; the workers are then stopped as for
// an error.
class TBlockRunner {
public:
    TBlockRunner(TCompress& owner, TWork work, TByteSink& sink, std::int64_t total,
                 const TDecodeBounds* decode = nullptr)
        : owner_(owner), work_(work), sink_(sink),
          threads_(decode ? EffectiveDecodeThreads(owner.Threads())
                          : EffectiveThreads(owner.Threads())),
          settings_(owner.Huffman(), owner.SlideDic()), total_(total), decode_(decode),
          rampByBlocks_(decode == nullptr && owner.Threads() <= 0) {}

    ~TBlockRunner() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (std::thread& t : workers_) t.join();
        // window_ (the jobs the workers pointed at) is destroyed only after this.
    }

    TBlockRunResult Run(const TProducer& produce) {
        TBlockRunResult result;
        // Decoding is quick per block, so a worker the system leaves unscheduled for a time
        // slice would soon stall every other one behind the ordered writer: decoding keeps
        // more blocks in flight (within the memory budget, HasRoom).
        const std::size_t perThread = decode_ ? 8 : 2;
        const std::size_t maxInFlight =
            threads_ <= 1 ? 1 : perThread * static_cast<std::size_t>(threads_) + 2;
        bool producing = true;
        std::exception_ptr producerError;
        for (;;) {
            WriteFinished(result);
            if (producing && window_.size() < maxInFlight && HasRoom()) {
                auto job = std::make_unique<TBlockJob>();
                TNext next;
                try {
                    next = produce(*job);
                } catch (...) {
                    // A bad header or a read error: raised once the blocks before it are out.
                    producerError = std::current_exception();
                    producing = false;
                    continue;
                }
                if (next == TNext::End) {
                    producing = false;
                    continue;
                }
                TBlockJob* raw = job.get();
                raw->Observed = !decode_ && owner_.BlockObserver() != nullptr;
                raw->MinSlowFormSaving = owner_.MinSlowFormSaving();
                window_.push_back(std::move(job));
                if (next == TNext::LastBlock) producing = false;
                if (decode_) {
                    Plan(*raw, next == TNext::LastBlock, result);
                    if (!raw->Alone) Queue(raw);
                } else if (next == TNext::LastBlock || threads_ <= 1) {
                    Execute(owner_.Huffman(), owner_.SlideDic(), *raw);
                    FreeInput(*raw);
                    std::lock_guard<std::mutex> lock(mutex_);
                    raw->Done = true;
                } else {
                    Queue(raw);
                }
                continue;
            }
            if (window_.empty()) break;
            HelpOrWait();
        }
        if (producerError) std::rethrow_exception(producerError);
        return result;
    }

private:
    // The bytes a decoding block may give on a worker: twice the largest block decoded so far,
    // the largest any encoder writes at first and at most, and never more than the limit
    // leaves after `written` bytes.
    std::int64_t WorkerCap(std::int64_t written) const {
        const std::int64_t cap = largestBlock_ > 0
                                     ? std::min(kLargestEncodedBlock, 2 * largestBlock_ + 1024)
                                     : kLargestEncodedBlock;
        return std::min(cap, decode_->Limit - written);
    }

    // Decoding: whether another block may be read now. Nothing follows a block that waits to be
    // decoded alone, and the reservations of the blocks in flight keep within the budget.
    bool HasRoom() {
        if (!decode_ || window_.empty()) return true;
        if (window_.back()->Alone) return false;
        std::int64_t reserved = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& job : window_) {
            if (job->Done) {
                const auto n = static_cast<std::int64_t>(job->Output.size());
                reserved += n;
                largestBlock_ = std::max(largestBlock_, n);
            } else {
                reserved += static_cast<std::int64_t>(job->Size) + job->Limit;
            }
        }
        return reserved + WorkerCap(0) <= decode_->Budget;
    }

    void Plan(TBlockJob& job, bool last, const TBlockRunResult& result) {
        job.Limit = WorkerCap(result.BytesOut);
        const std::int64_t packed = static_cast<std::int64_t>(job.Size);
        // A stored block gives as many bytes as it holds (or, nested, about as many).
        const bool big =
            job.Mode == static_cast<std::int32_t>(kModeStored) && packed - 4 > job.Limit;
        job.Alone = threads_ <= 1 || last || big || packed + job.Limit > decode_->Budget;
    }

    void Execute(THuffman& huffman, TSlideDic& slideDic, TBlockJob& job) noexcept {
        try {
            work_(huffman, slideDic, job);
        } catch (const EDecodeLimit&) {
            job.Oversized = true; // decoded again, alone, at its turn (the input stays)
            return;
        } catch (...) {
            job.Error = std::current_exception();
        }
    }

    // The input is no longer needed once a job is coded; only the output waits for its turn.
    // A worker frees it only when no backup reads it (Sealed before Backed).
    static void FreeInput(TBlockJob& job) { job.Storage.Clear(); }

    // A block decoded at its turn on the owner's coders: its content goes from their streams
    // straight to the sink; a block larger than any encoder writes is freed at once.
    void DecodeAlone(TBlockJob& job, TBlockRunResult& result) {
        THuffman& huffman = owner_.Huffman();
        TSlideDic& slideDic = owner_.SlideDic();
        const TBlockContent content = DecodeBlockContent(
            huffman, slideDic, job.Data, job.Size, job.Mode, decode_->Limit - result.BytesOut,
            job.Data == job.Storage.Memory() ? &job.Storage : nullptr);
        if (content.Size > 0) sink_.Write(content.Data, content.Size);
        Count(job, result, static_cast<std::int64_t>(content.Size));
        if (static_cast<std::int64_t>(content.Size) > kLargestEncodedBlock) {
            for (TBitStream* s : {&huffman.InStream(), &huffman.OutStream(), &slideDic.InStream(),
                                  &slideDic.OutStream()})
                s->Clear();
        }
    }

    void Count(const TBlockJob& job, TBlockRunResult& result, std::int64_t bytes) {
        result.BytesOut += bytes;
        result.Blocks += 1;
        largestBlock_ = std::max(largestBlock_, bytes);
        done_ += static_cast<std::int64_t>(job.Size);
        CheckProgress(owner_.Observer(), done_, total_);
    }

    void WriteFinished(TBlockRunResult& result) {
        while (!window_.empty()) {
            TBlockJob& front = *window_.front();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!front.Done && !front.Alone && !front.Backup) return;
                // A block taken over by a backup whose worker is still at it stays alive, apart,
                // until that worker is done; the finished ones go now.
                retired_.erase(
                    std::remove_if(retired_.begin(), retired_.end(),
                                   [](const std::unique_ptr<TBlockJob>& j) { return j->Done; }),
                    retired_.end());
            }
            std::unique_ptr<TBlockJob> job = std::move(window_.front());
            window_.pop_front();
            if (job->Backup) {
                if (job->Backup->Oversized) {
                    // Decoded alone from the job's own input: once its worker lets go of it.
                    std::unique_lock<std::mutex> lock(mutex_);
                    doneCv_.wait(lock, [&] { return job->Done; });
                    job->Oversized = true;
                } else {
                    std::unique_ptr<TBlockJob> backup = std::move(job->Backup);
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        if (!job->Done) retired_.push_back(std::move(job));
                    }
                    job = std::move(backup);
                }
            }
            if (job->Alone || job->Oversized) {
                DecodeAlone(*job, result);
                continue;
            }
            if (job->Error) std::rethrow_exception(job->Error);
            const std::int64_t n = static_cast<std::int64_t>(job->Output.size());
            // A worker's cap was set before the blocks ahead of it were counted.
            if (decode_ && n > decode_->Limit - result.BytesOut) RaiseDecodeLimit();
            if (n > 0) sink_.Write(job->Output.data(), job->Output.size());
            if (job->Observed) {
                TBlockRecord record;
                record.Index = result.Blocks;
                record.Offset = done_;
                record.Size = static_cast<std::int64_t>(job->Size);
                record.Candidates = job->Candidates;
                owner_.BlockObserver()->OnBlock(record);
            }
            Count(*job, result, n);
        }
    }

    // Waits for the oldest block, taking queued blocks meanwhile rather than sleeping: the
    // caller's thread is then one more worker, and the block the writer needs next never waits
    // for a free worker. It codes them on a pair of its own (the owner's coders code only the
    // last block and those decoded alone, so they end as a sequential run leaves them).
    void HelpOrWait() {
        const auto backupAt =
            std::chrono::steady_clock::now() + std::chrono::microseconds(gBackupDelay.load());
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            TBlockJob& front = *window_.front();
            if (front.Done || front.Alone) return;
            if (queue_.empty()) {
                // Decoding: the next block to write is on a worker the system may not have
                // scheduled for a while (the machine busy with other work). Rather than wait a
                // time slice, code it here too; the first result is the same bytes.
                if (decode_ && front.Taken && !front.Sealed && !front.Backed) {
                    if (doneCv_.wait_until(lock, backupAt) == std::cv_status::no_timeout) continue;
                    if (front.Done || front.Sealed) continue;
                    front.Backed = true;
                    lock.unlock();
                    auto backup = std::make_unique<TBlockJob>();
                    backup->Data = front.Data;
                    backup->Size = front.Size;
                    backup->Mode = front.Mode;
                    backup->Limit = front.Limit;
                    THuffman& huffman = Helper();
                    Execute(huffman, *helperSlideDic_, *backup);
                    front.Backup = std::move(backup);
                    return;
                }
                doneCv_.wait(lock);
                continue;
            }
            TBlockJob* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Helper();
            Execute(*helperHuffman_, *helperSlideDic_, *job);
            if (!job->Oversized) FreeInput(*job);
            lock.lock();
            job->Done = true;
        }
    }

    // The caller's own coder pair, made on first use and configured like the owner's.
    THuffman& Helper() {
        if (!helperHuffman_) {
            helperHuffman_ = std::make_unique<THuffman>();
            helperSlideDic_ = std::make_unique<TSlideDic>();
            settings_.ApplyTo(*helperHuffman_);
            settings_.ApplyTo(*helperSlideDic_);
        }
        return *helperHuffman_;
    }

    void Queue(TBlockJob* job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(job);
            ++queued_;
            // threads_ in all: the caller's thread codes too (HelpOrWait). With the default
            // count an encoding of fewer than kRampBlocks blocks takes a worker for every
            // kBlocksPerWorker blocks queued, so that a small input is not shared among more
            // threads than pay for their start (each builds a coder pair and touches its
            // buffers for a block or two of work); a larger one gets every thread.
            const std::size_t running = workers_.size() + 1;
            if (queue_.size() > idle_ && running < static_cast<std::size_t>(threads_) &&
                (!rampByBlocks_ || queued_ >= kRampBlocks || queued_ > kBlocksPerWorker * running))
                workers_.emplace_back([this] { WorkerLoop(); });
        }
        workCv_.notify_one();
    }

    // Each worker builds its coder pair in its own thread (building the LZ77 coder's search
    // structures is not free) and configures it exactly like the owner's.
    void WorkerLoop() {
        THuffman huffman;
        TSlideDic slideDic;
        settings_.ApplyTo(huffman);
        settings_.ApplyTo(slideDic);
        for (;;) {
            TBlockJob* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                workCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                --idle_;
                if (stop_) return;
                job = queue_.front();
                queue_.pop_front();
                job->Taken = true;
            }
            Execute(huffman, slideDic, *job);
            bool backed;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                backed = job->Backed;
                job->Sealed = true;
            }
            // A backup may still read the input: then it stays until the job is destroyed.
            if (!backed && !job->Oversized) FreeInput(*job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->Done = true;
            }
            doneCv_.notify_one();
        }
    }

    TCompress& owner_;
    TWork work_;
    TByteSink& sink_;
    const int threads_;

    std::deque<std::unique_ptr<TBlockJob>> window_; // jobs in block order, caller's thread only
    const TCoderSettings settings_;                 // the owner's, read on the caller's thread
    const std::int64_t total_;                      // input bytes of the run, 0 when unknown
    std::int64_t done_ = 0;                         // input bytes of the blocks written
    const TDecodeBounds* decode_;                   // null when encoding
    std::int64_t largestBlock_ = 0;                 // the largest output decoded so far
    std::unique_ptr<THuffman> helperHuffman_;       // the caller's pair for HelpOrWait
    std::unique_ptr<TSlideDic> helperSlideDic_;
    std::vector<std::unique_ptr<TBlockJob>> retired_; // written from a backup, worker not done
    std::vector<std::thread> workers_;

    std::mutex mutex_;
    std::condition_variable workCv_; // queue_ got a job, or stop_
    std::condition_variable doneCv_; // a job became Done
    std::deque<TBlockJob*> queue_;
    std::size_t idle_ = 0;
    std::size_t queued_ = 0; // jobs queued so far
    static constexpr std::size_t kBlocksPerWorker = 4;
    static constexpr std::size_t kRampBlocks = 16;
    // Encoding with the default number of threads: workers are taken as the blocks come.
    const bool rampByBlocks_;
    bool stop_ = false;
};

// Cuts a source into blocks: BlockSize bytes while at least 2 x BlockSize remain, so it reads
// ahead until it holds 2 x BlockSize bytes or the source has ended.
class TBlockCutter {
public:
    TBlockCutter(TByteSource& in, std::size_t blockSize) : in_(in), blockSize_(blockSize) {}

    TNext operator()(TBlockJob& job) {
        const std::size_t want = 2 * blockSize_;
        if (!ended_ && pending_.size() < want) {
            const std::size_t old = pending_.size();
            pending_.resize(want);
            const std::size_t got = in_.ReadFully(pending_.data() + old, want - old);
            pending_.resize(old + got);
            bytesIn_ += static_cast<std::int64_t>(got);
            if (old + got < want) ended_ = true;
        }
        const bool last = pending_.size() < want;
        const std::size_t n = last ? pending_.size() : blockSize_;
        Load(job.Storage, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        job.Data = job.Storage.Memory();
        job.Size = n;
        return last ? TNext::LastBlock : TNext::Block;
    }

    std::int64_t BytesIn() const { return bytesIn_; }

private:
    TByteSource& in_;
    const std::size_t blockSize_;
    std::vector<std::uint8_t> pending_;
    bool ended_ = false;
    std::int64_t bytesIn_ = 0;
};

// Takes one block stream at a time from a source: the header bytes fix its length, the rest
// is read as it arrives (a header that claims more than the source holds costs no more memory
// than the bytes that are really there), and 4 bytes of lookahead tell the last block.
class TBlockSplitter {
public:
    explicit TBlockSplitter(TByteSource& in) : in_(in) {}

    TNext operator()(TBlockJob& job) {
        if (!primed_) {
            nextSize_ = Read(next_, 4);
            primed_ = true;
        }
        if (nextSize_ == 0) return TNext::End; // only for an empty input
        TMemoryStream& block = job.Storage;
        Load(block, next_, nextSize_);
        if (nextSize_ < 4) RaiseDataError(kCanNotDecode); // stray bytes after the last block
        const std::uint32_t mode = next_[0] & 3u;
        if (mode == 3) RaiseDataError(kCanNotDecode);
        if (!Extend(block, kHeaderBytes[mode])) RaiseDataError(kCanNotDecode);
        // The header is complete now, so its claim no longer depends on bytes still to come.
        std::int32_t m;
        const auto need =
            BlockStreamClaimedLength(block.Memory(), static_cast<std::size_t>(block.Size()), m);
        if (!Extend(block, static_cast<std::size_t>(need))) RaiseDataError(kCanNotDecode);
        job.Data = block.Memory();
        job.Size = static_cast<std::size_t>(block.Size());
        job.Mode = static_cast<std::int32_t>(mode);
        nextSize_ = Read(next_, 4);
        return nextSize_ == 0 ? TNext::LastBlock : TNext::Block;
    }

    std::int64_t BytesIn() const { return bytesIn_; }

private:
    std::size_t Read(std::uint8_t* p, std::size_t n) {
        const std::size_t got = in_.ReadFully(p, n);
        bytesIn_ += static_cast<std::int64_t>(got);
        return got;
    }

    // Grows `block` to `size` bytes from the source, in steps that never exceed what has
    // arrived so far by more than a factor of two; false when the source ends first.
    bool Extend(TMemoryStream& block, std::size_t size) {
        while (static_cast<std::size_t>(block.Size()) < size) {
            const std::size_t have = static_cast<std::size_t>(block.Size());
            const std::size_t step =
                std::min(size - have, std::max<std::size_t>(have, std::size_t{1} << 16));
            block.SetSize(static_cast<std::int64_t>(have + step));
            const std::size_t got = Read(block.Memory() + have, step);
            block.SetSize(static_cast<std::int64_t>(have + got));
            if (got < step) return false;
        }
        return true;
    }

    TByteSource& in_;
    std::uint8_t next_[4] = {}; // up to 4 bytes of the next block stream
    std::size_t nextSize_ = 0;
    bool primed_ = false;
    std::int64_t bytesIn_ = 0;
};

TDecodeBounds BoundsOf(const TCompress& coder) {
    TDecodeBounds bounds;
    bounds.Budget = coder.DecodeBudget();
    bounds.Limit = coder.DecodeLimit();
    return bounds;
}

} // namespace

TBlockRunResult EncodeBlockStream(TCompress& coder, TByteSource& in, TByteSink& out) {
    TBlockCutter cutter(in, static_cast<std::size_t>(coder.BlockSize()));
    TBlockRunner runner(coder, EncodeJob, out, 0);
    TBlockRunResult result = runner.Run([&](TBlockJob& job) { return cutter(job); });
    result.BytesIn = cutter.BytesIn();
    return result;
}

TBlockRunResult DecodeBlockStream(TCompress& coder, TByteSource& in, TByteSink& out) {
    TBlockSplitter splitter(in);
    const TDecodeBounds bounds = BoundsOf(coder);
    TBlockRunner runner(coder, DecodeJob, out, 0, &bounds);
    TBlockRunResult result = runner.Run([&](TBlockJob& job) { return splitter(job); });
    result.BytesIn = splitter.BytesIn();
    return result;
}

TBlockRunResult EncodeInMemory(TCompress& coder) {
    TBitStream& in = coder.InStream();
    TBitStream& out = coder.OutStream();
    in.Seek(0, 0);
    out.Clear();
    out.SetBitPosition(0);
    const std::uint8_t* base = in.Memory();
    const std::int64_t size = in.Size();
    const std::int64_t blockSize = coder.BlockSize();
    std::int64_t position = 0;
    TStreamSink sink(out);
    TBlockRunner runner(coder, EncodeJob, sink, size);
    TBlockRunResult result = runner.Run([&](TBlockJob& job) {
        std::int64_t n = size - position;
        if (n >= 2 * blockSize) n = blockSize;
        job.Data = base + position;
        job.Size = static_cast<std::size_t>(n);
        position += n;
        return position >= size ? TNext::LastBlock : TNext::Block;
    });
    in.Seek(size, 0);
    result.BytesIn = size;
    return result;
}

namespace {

// Appends to a memory stream that may grow to at most `limit` bytes: its growth stops there
// rather than overshooting by half.
class TBoundedStreamSink : public TByteSink {
public:
    TBoundedStreamSink(TMemoryStream& stream, std::int64_t limit)
        : stream_(stream), limit_(limit) {}
    void Write(const void* buffer, std::size_t count) override {
        if (count == 0) return;
        stream_.Reserve(stream_.Position() + static_cast<std::int64_t>(count), limit_);
        stream_.Write(buffer, static_cast<std::int64_t>(count));
    }

private:
    TMemoryStream& stream_;
    const std::int64_t limit_;
};

} // namespace

TBlockRunResult DecodeInMemory(TCompress& coder) {
    TBitStream& in = coder.InStream();
    TBitStream& out = coder.OutStream();
    in.Seek(0, 0);
    out.Clear();
    out.SetBitPosition(0);
    const TDecodeBounds bounds = BoundsOf(coder);
    TBoundedStreamSink sink(out, bounds.Limit);
    TBlockRunner runner(coder, DecodeJob, sink, in.Size(), &bounds);
    TBlockRunResult result = runner.Run([&](TBlockJob& job) {
        const std::int64_t p = in.Position();
        if (p >= in.Size()) return TNext::End;
        std::int32_t mode;
        const std::int32_t len = coder.BlockInfo(in, mode);
        if (mode < 0) RaiseDataError(kCanNotDecode);
        job.Data = in.Memory() + p;
        job.Size = static_cast<std::size_t>(len);
        job.Mode = mode;
        in.SetPosition(p + len);
        return in.Position() >= in.Size() ? TNext::LastBlock : TNext::Block;
    });
    result.BytesIn = in.Size();
    return result;
}

} // namespace cps
