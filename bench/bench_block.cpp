// Sections "block" and "block-stream": the combined block coder TCompress.
//
// "block" codes the joined corpus with the settings cps uses (AllowStore on, the LZ77 start
// configuration with a preset, BlockSize 65536) on 1, 2 and all hardware threads, beside the
// single coders and the chained ones on the same bytes and zlib at levels 6 and 9. Every
// thread count must give the bytes of the sequential run, and every stream must decode back;
// otherwise the benchmark fails.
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
#include <iostream>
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

void AddRow(TTable& table, const std::string& coder, const std::string& threads,
            std::size_t original, const TFigures& f) {
    table.AddRow({coder, threads, Fixed(RatioPercent(f.Encoded, original), 2),
                  Fixed(MBps(original, f.EncodeSeconds), 2),
                  Fixed(MBps(original, f.DecodeSeconds), 1)});
}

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

// A single coder, or two chained as the window chains them (the first one's whole output is
// the second one's input); decoding in the reverse order.
template <class First, class Second>
TFigures RunChain(TBenchContext& context, const TCorpusFile& file, First& first, Second* second,
                  const std::string& name) {
    TFigures f;
    Bytes encoded;
    f.EncodeSeconds = MedianSeconds(context.Repeats(), [&] {
        Load(first.InStream(), file.Data);
        first.Encode();
        if (second) {
            second->InStream().LoadFromStream(first.OutStream());
            second->Encode();
        }
    });
    encoded = Contents(second ? second->OutStream() : first.OutStream());
    f.Encoded = encoded.size();
    Bytes decoded;
    f.DecodeSeconds = MedianSeconds(context.Repeats(), [&] {
        if (second) {
            Load(second->InStream(), encoded);
            second->Decode();
            first.InStream().LoadFromStream(second->OutStream());
        } else {
            Load(first.InStream(), encoded);
        }
        first.Decode();
    });
    if (Contents(first.OutStream()) != file.Data) context.ReportFailure(name + " round trip");
    return f;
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
    TTable table({"coder", "threads", "ratio %", "enc MB/s", "dec MB/s"});
    for (const TLZ77Preset* preset : {&kPresetSpeed, &kPresetRatio}) {
        Bytes sequential;
        for (int threads : {1, 2, all}) {
            if (threads == 2 && all < 2) continue;
            Bytes encoded;
            const TFigures f = RunCompress(context, file, *preset, threads, encoded);
            if (threads == 1)
                sequential = encoded;
            else if (encoded != sequential)
                context.ReportFailure("compress with " + std::to_string(threads) +
                                      " threads differs from the sequential bytes");
            AddRow(table, std::string("compress ") + preset->Name, std::to_string(threads),
                   file.Data.size(), f);
        }
    }
    for (const TLZ77Preset* preset : {&kPresetSpeed, &kPresetRatio}) {
        TSlideDic lz77;
        ApplyStartConfiguration(lz77);
        ApplyPreset(lz77, *preset);
        THuffman huffman;
        AddRow(table, std::string("lz77 ") + preset->Name, "1", file.Data.size(),
               RunChain<TSlideDic, THuffman>(context, file, lz77, nullptr, "lz77"));
        AddRow(table, std::string("lz77+huffman ") + preset->Name, "1", file.Data.size(),
               RunChain(context, file, lz77, &huffman, "lz77+huffman"));
    }
    {
        THuffman huffman;
        AddRow(table, "huffman", "1", file.Data.size(),
               RunChain<THuffman, TSlideDic>(context, file, huffman, nullptr, "huffman"));
    }
    for (int level : {6, 9}) {
        const TZlibResult& z = context.Zlib(file, level);
        table.AddRow({"zlib -" + std::to_string(level), "1", Fixed(z.RatioPercent, 2),
                      Fixed(z.DeflateMBps, 2), Fixed(z.InflateMBps, 1)});
    }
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
