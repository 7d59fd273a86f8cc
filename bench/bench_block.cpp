// Sections "block" and "block-stream": the combined block coder TCompress.
//
// "block" codes the joined corpus with the settings cps uses (AllowStore on, the LZ77 start
// configuration with a preset, BlockSize 65536) on 1, 2 and all hardware threads, beside the
// single coders and the chained ones on the same bytes and zlib at levels 6 and 9. Every
// thread count must give the bytes of the sequential run, and every stream must decode back;
// otherwise the benchmark fails. Every one-thread row is timed side by side with zlib's,
// interleaved round by round (processor time of this thread, the median of each), so that
// "x z6" divides figures taken under the same load; the 2- and N-thread rows are wall-clock
// medians of their own.
//
// "block-stream" pushes a generated input of CPS_BENCH_STREAM_MB megabytes (default 512)
// through the streaming encoder into a pipe and the streaming decoder out of it, in one
// process, and reports the speed and the peak resident memory, which stays at a few blocks
// per thread whatever the size. Set CPS_BENCH_STREAM_MB=4096 for the multi-gigabyte run.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

using namespace cps;
using namespace cps::bench;

Bytes Contents(const TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

void Load(TMemoryStream& stream, const Bytes& data) {
    stream.Clear();
    stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
}

void Configure(TCompress& c, const TLZ77Preset& preset, int threads) {
    c.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(c.SlideDic());
    ApplyPreset(c.SlideDic(), preset);
    c.SetThreads(threads);
}

struct TFigures {
    std::size_t Encoded = 0;
    double EncodeSeconds = 0;
    double DecodeSeconds = 0;
};

// A row; `z6` (zlib -6's figures of the same rounds) gives the "x z6" columns, null for none.
void AddRow(TTable& table, const std::string& coder, const std::string& threads,
            std::size_t original, const TFigures& f, const TFigures* z6) {
    const auto times = [](double zlib, double ours) { return Fixed(zlib / ours, 2); };
    table.AddRow({coder, threads, Fixed(RatioPercent(f.Encoded, original), 2),
                  Fixed(MBps(original, f.EncodeSeconds), 2),
                  Fixed(MBps(original, f.DecodeSeconds), 1),
                  z6 ? times(z6->EncodeSeconds, f.EncodeSeconds) : "-",
                  z6 ? times(z6->DecodeSeconds, f.DecodeSeconds) : "-"});
}

// TCompress on several threads, wall clock (processor time of one thread would miss the
// workers).
TFigures RunCompress(TBenchContext& context, const TCorpusFile& file, const TLZ77Preset& preset,
                     int threads, Bytes& encoded) {
    TFigures f;
    TCompress c;
    Configure(c, preset, threads);
    Load(c.InStream(), file.Data);
    f.EncodeSeconds = MedianSeconds(context.Repeats(), [&] { c.Encode(); });
    encoded = Contents(c.OutStream());
    f.Encoded = encoded.size();
    TCompress d;
    d.SetThreads(threads);
    Load(d.InStream(), encoded);
    f.DecodeSeconds = MedianSeconds(context.Repeats(), [&] { d.Decode(); });
    if (Contents(d.OutStream()) != file.Data)
        context.ReportFailure("compress round trip, " + std::to_string(threads) + " threads");
    return f;
}

// A coder on one thread as calls to be timed beside zlib's: Encode codes the file, Decode
// decodes the stream given to Take; Stream and Decoded read what they left, after the timing.
struct TOneThread {
    std::string Coder;
    std::function<void()> Encode, Decode;
    std::function<Bytes()> Stream, Decoded;
    std::function<void(const Bytes&)> Take;
};

TOneThread CompressOn(const TCorpusFile& file, const TLZ77Preset& preset) {
    auto c = std::make_shared<TCompress>(), d = std::make_shared<TCompress>();
    Configure(*c, preset, 1);
    d->SetThreads(1);
    Load(c->InStream(), file.Data);
    return {std::string("compress ") + preset.Name,
            [c] { c->Encode(); },
            [d] { d->Decode(); },
            [c] { return Contents(c->OutStream()); },
            [d] { return Contents(d->OutStream()); },
            [d](const Bytes& stream) { Load(d->InStream(), stream); }};
}

// A single coder, or two chained as the window chains them (the first one's whole output is
// the second one's input); decoding in the reverse order.
template <class First, class Second>
TOneThread ChainOn(const TCorpusFile& file, std::shared_ptr<First> first,
                   std::shared_ptr<Second> second, const std::string& name) {
    auto stream = std::make_shared<Bytes>();
    return {name,
            [&file, first, second] {
                Load(first->InStream(), file.Data);
                first->Encode();
                if (second) {
                    second->InStream().LoadFromStream(first->OutStream());
                    second->Encode();
                }
            },
            [first, second, stream] {
                if (second) {
                    Load(second->InStream(), *stream);
                    second->Decode();
                    first->InStream().LoadFromStream(second->OutStream());
                } else {
                    Load(first->InStream(), *stream);
                }
                first->Decode();
            },
            [first, second] { return Contents(second ? second->OutStream() : first->OutStream()); },
            [first] { return Contents(first->OutStream()); },
            [stream](const Bytes& s) { *stream = s; }};
}

std::shared_ptr<TSlideDic> LZ77With(const TLZ77Preset& preset) {
    auto lz77 = std::make_shared<TSlideDic>();
    ApplyStartConfiguration(*lz77);
    ApplyPreset(*lz77, preset);
    return lz77;
}

} // namespace

CPS_BENCH_SECTION(BenchBlock, "block", 30,
                  "TCompress on the joined corpus with 1, 2 and all threads, beside the single "
                  "and chained coders and zlib") {
    const TCorpusFile* joined = context.Joined();
    const TCorpusFile& file = joined ? *joined : context.Files().front();
    const int all = EffectiveThreads(0);
    std::cout << "\nTCompress on " << file.Name << " (" << file.Data.size()
              << " bytes), BlockSize 65536, AllowStore on, GiveUpRatio 95, HashSize 256; " << all
              << " hardware threads. MB/s of the original bytes.\n";
    std::cout << "One-thread rows: processor time, interleaved with zlib's round by round; x z6: "
                 "zlib -6's time / ours. 2- and "
              << all << "-thread rows: wall clock.\n";
    TTable table({"coder", "threads", "ratio %", "enc MB/s", "dec MB/s", "enc x z6", "dec x z6"});

    // Every one-thread coder and zlib -6 and -9, encoding side by side, then decoding.
    std::vector<TOneThread> single;
    for (const TLZ77Preset* preset : {&kPresetSpeed, &kPresetRatio})
        single.push_back(CompressOn(file, *preset));
    for (const TLZ77Preset* preset : {&kPresetSpeed, &kPresetRatio}) {
        single.push_back(ChainOn<TSlideDic, THuffman>(file, LZ77With(*preset), nullptr,
                                                      std::string("lz77 ") + preset->Name));
        single.push_back(ChainOn(file, LZ77With(*preset), std::make_shared<THuffman>(),
                                 std::string("lz77+huffman ") + preset->Name));
    }
    single.push_back(
        ChainOn<THuffman, TSlideDic>(file, std::make_shared<THuffman>(), nullptr, "huffman"));
    const int levels[] = {6, 9};
    std::vector<std::function<void()>> encodes, decodes;
    for (const TOneThread& s : single) encodes.push_back(s.Encode);
    for (int level : levels) encodes.push_back([&file, level] { ZlibDeflate(file.Data, level); });
    const std::vector<double> encodeSeconds = InterleavedMedianSeconds(context.Repeats(), encodes);
    std::vector<Bytes> zlib;
    for (int level : levels) zlib.push_back(ZlibDeflate(file.Data, level));
    std::vector<TFigures> figures(single.size() + zlib.size());
    for (std::size_t i = 0; i < single.size(); ++i) {
        const Bytes stream = single[i].Stream();
        figures[i].Encoded = stream.size();
        single[i].Take(stream);
        decodes.push_back(single[i].Decode);
    }
    std::vector<Bytes> inflated(zlib.size(), Bytes(file.Data.size()));
    for (std::size_t z = 0; z < zlib.size(); ++z)
        decodes.push_back([&zlib, &inflated, z] { ZlibInflateInto(zlib[z], inflated[z]); });
    const std::vector<double> decodeSeconds = InterleavedMedianSeconds(context.Repeats(), decodes);
    for (std::size_t i = 0; i < figures.size(); ++i) {
        figures[i].EncodeSeconds = encodeSeconds[i];
        figures[i].DecodeSeconds = decodeSeconds[i];
    }
    for (std::size_t i = 0; i < single.size(); ++i) {
        if (single[i].Decoded() != file.Data)
            context.ReportFailure(single[i].Coder + " round trip");
    }
    for (std::size_t z = 0; z < zlib.size(); ++z) {
        figures[single.size() + z].Encoded = zlib[z].size();
        if (inflated[z] != file.Data)
            context.ReportFailure("zlib -" + std::to_string(levels[z]) + " round trip");
    }
    const TFigures* z6 = &figures[single.size()];

    // The compress rows: one thread from the side-by-side rounds, then 2 and all threads.
    for (std::size_t p = 0; p < 2; ++p) {
        const TLZ77Preset& preset = p == 0 ? kPresetSpeed : kPresetRatio;
        const Bytes sequential = single[p].Stream();
        AddRow(table, single[p].Coder, "1", file.Data.size(), figures[p], z6);
        for (int threads : {2, all}) {
            if (threads == 2 && all < 2) continue;
            if (threads == all && all <= 2) continue;
            Bytes encoded;
            const TFigures f = RunCompress(context, file, preset, threads, encoded);
            if (encoded != sequential)
                context.ReportFailure("compress with " + std::to_string(threads) +
                                      " threads differs from the sequential bytes");
            AddRow(table, single[p].Coder, std::to_string(threads), file.Data.size(), f, nullptr);
        }
    }
    for (std::size_t i = 2; i < single.size(); ++i)
        AddRow(table, single[i].Coder, "1", file.Data.size(), figures[i], z6);
    for (std::size_t z = 0; z < zlib.size(); ++z)
        AddRow(table, "zlib -" + std::to_string(levels[z]), "1", file.Data.size(),
               figures[single.size() + z], z6);
    table.Print();
}

namespace {

// FNV-1a over everything written, to compare the decoded bytes with the source's.
class TChecksumSink : public TByteSink {
public:
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < count; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
        bytes_ += count;
    }
    std::uint64_t Hash() const { return hash_; }
    std::uint64_t Count() const { return bytes_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
    std::uint64_t bytes_ = 0;
};

} // namespace

CPS_BENCH_SECTION(BenchBlockStream, "block-stream", 31,
                  "streaming TCompress through a pipe: speed and peak memory on a generated "
                  "input of CPS_BENCH_STREAM_MB megabytes (default 512)") {
    const TCorpusFile* joined = context.Joined();
    const Bytes& seed = joined ? joined->Data : context.Files().front().Data;
    const char* env = std::getenv("CPS_BENCH_STREAM_MB");
    const std::uint64_t megabytes = env ? std::strtoull(env, nullptr, 10) : 512;
    const std::uint64_t size = megabytes * 1000000;

    TChecksumSink original;
    {
        TGeneratedSource source(seed, size);
        std::vector<std::uint8_t> buffer(1 << 20);
        std::size_t n;
        while ((n = source.Read(buffer.data(), buffer.size())) > 0)
            original.Write(buffer.data(), n);
    }

    int fds[2];
    if (::pipe(fds) != 0) {
        context.ReportFailure("block-stream: no pipe");
        return;
    }
    TCompress encoder, decoder;
    Configure(encoder, kPresetSpeed, 0);
    decoder.SetThreads(0);
    TChecksumSink decoded;
    std::int64_t encodedBytes = 0;
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
        try {
            TGeneratedSource source(seed, size);
            TFdSink sink(fds[1], "pipe");
            encodedBytes = EncodeBlockStream(encoder, source, sink).BytesOut;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        ::close(fds[1]);
    });
    try {
        TFdSource source(fds[0], "pipe");
        DecodeBlockStream(decoder, source, decoded);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    producer.join();
    ::close(fds[0]);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!failure.empty() || decoded.Hash() != original.Hash() || decoded.Count() != size)
        context.ReportFailure("block-stream round trip: " + failure);
    std::cout << "\nStreaming TCompress, preset speed, BlockSize 65536, " << EffectiveThreads(0)
              << " threads each way: encode | pipe | decode in one process.\n";
    TTable table(
        {"input bytes", "encoded bytes", "ratio %", "MB/s (both ways)", "peak RSS MB", "checksum"});
    table.AddRow({std::to_string(size), std::to_string(encodedBytes),
                  Fixed(RatioPercent(static_cast<std::size_t>(encodedBytes), size), 2),
                  Fixed(MBps(size, seconds), 1), Fixed(PeakRssMB(), 1),
                  decoded.Hash() == original.Hash() ? "equal" : "DIFFERENT"});
    table.Print();
}
