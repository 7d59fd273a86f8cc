// Section "framed": what the frame of `cps encode` costs beside the bare stream.
//
// For each corpus file and the joined corpus, the block coder at the speed preset (the case
// where the frame's CRC-32 weighs most, decoding being fastest) and at the ratio preset (the
// tool's default), on one thread and on all: the streaming encoder and decoder of the bare
// combined stream, and EncodeFrame / DecodeFrames of the same coder, which add the header, the
// payload's block walk and the two CRC-32s (of the original and of the payload). Both write
// into a sink that discards, so the difference is the frame alone; the two are timed in turns
// (bare, framed, bare, ...) so that both see the same load. Every framed result must
// decode back to the input, else the benchmark fails.
//
// The goal row: framed decode speed / bare decode speed on the joined corpus, speed preset,
// all threads; the frame must cost no more than a few per cent (at least 0.95).
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "cps/crc32.h"
#include "cps/framed_file.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace cps;
using namespace cps::bench;

class TDiscard : public TByteSink {
public:
    void Write(const void*, std::size_t count) override { Bytes += count; }
    std::uint64_t Bytes = 0;
};

class TCollect : public TByteSink {
public:
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        Data.insert(Data.end(), p, p + count);
    }
    cps::bench::Bytes Data;
};

class TBytesSource : public TByteSource {
public:
    explicit TBytesSource(const cps::bench::Bytes& data) : data_(data) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, data_.size() - pos_);
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const cps::bench::Bytes& data_;
    std::size_t pos_ = 0;
};

void Configure(TCompress& c, const TLZ77Preset& preset, int threads) {
    c.Huffman().SetAllowStore(true);
    c.Huffman().SetMakeNodeList(false);
    ApplyStartConfiguration(c.SlideDic());
    ApplyPreset(c.SlideDic(), preset);
    c.SetThreads(threads);
}

struct TSpeeds {
    std::size_t BareSize = 0, FramedSize = 0;
    double BareEncode = 0, FramedEncode = 0, BareDecode = 0, FramedDecode = 0; // seconds
    double EncodeShare = 0, DecodeShare = 0; // medians of bare time / framed time, pair by pair
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The bare and the framed run timed in turns, so that both see the same load; the medians of
// each and of the ratio of each pair.
void Paired(int repeats, const std::function<void()>& bare, const std::function<void()>& framed,
            double& bareSeconds, double& framedSeconds, double& share) {
    std::vector<double> a, b, r;
    for (int i = 0; i < std::max(repeats, 1); ++i) {
        a.push_back(MedianSeconds(1, bare));
        b.push_back(MedianSeconds(1, framed));
        r.push_back(a.back() / b.back());
    }
    bareSeconds = Median(a);
    framedSeconds = Median(b);
    share = Median(r);
}

bool Measure(TBenchContext& context, const TCorpusFile& file, const TLZ77Preset& preset,
             int threads, TSpeeds& s) {
    TCompress coder;
    Configure(coder, preset, threads);
    TFrameHeader header;
    header.Coder = TFrameCoder::Compress;

    TCollect bare, framed;
    {
        TBytesSource in(file.Data);
        EncodeBlockStream(coder, in, bare);
        TBytesSource again(file.Data);
        EncodeFrame(header, coder, again, framed);
    }
    s.BareSize = bare.Data.size();
    s.FramedSize = framed.Data.size();
    Paired(
        context.Repeats(),
        [&] {
            TBytesSource in(file.Data);
            TDiscard out;
            EncodeBlockStream(coder, in, out);
        },
        [&] {
            TBytesSource in(file.Data);
            TDiscard out;
            EncodeFrame(header, coder, in, out);
        },
        s.BareEncode, s.FramedEncode, s.EncodeShare);
    TCompress decoder;
    decoder.SetThreads(threads);
    Paired(
        context.Repeats(),
        [&] {
            TBytesSource in(bare.Data);
            TDiscard out;
            DecodeBlockStream(decoder, in, out);
        },
        [&] {
            TBytesSource in(framed.Data);
            TDiscard out;
            DecodeFrames(in, out, threads);
        },
        s.BareDecode, s.FramedDecode, s.DecodeShare);
    TBytesSource in(framed.Data);
    TCollect back;
    DecodeFrames(in, back, threads);
    return back.Data == file.Data;
}

} // namespace

CPS_BENCH_SECTION(BenchFramed, "framed", 32,
                  "the frame of cps encode (header, block walk, CRC-32s) beside the bare block "
                  "stream, encode and decode") {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    {
        // The checksum alone, for scale.
        const TCorpusFile& big = context.Joined() ? *context.Joined() : context.Files().front();
        std::uint32_t crc = 0;
        const double t = MedianSeconds(context.Repeats(),
                                       [&] { crc = Crc32(big.Data.data(), big.Data.size()); });
        std::cout << "CRC-32 (Crc32Update) on " << big.Name << ": "
                  << Fixed(MBps(big.Data.size(), t), 0) << " MB/s (crc " << std::hex << crc
                  << std::dec << ")\n\n";
    }
    TTable table({"file", "preset", "threads", "frame bytes", "enc bare", "enc framed", "enc x",
                  "dec bare", "dec framed", "dec x"},
                 2);
    for (const TCorpusFile& file : context.Files()) {
        for (const auto& [name, preset] :
             {std::pair{"speed", &kPresetSpeed}, std::pair{"ratio", &kPresetRatio}}) {
            for (int threads : {1, all}) {
                TSpeeds s;
                if (!Measure(context, file, *preset, threads, s)) {
                    context.ReportFailure("framed: " + file.Name + " does not decode back");
                    continue;
                }
                const std::size_t n = file.Data.size();
                table.AddRow({file.Name, name, std::to_string(threads),
                              std::to_string(s.FramedSize - s.BareSize),
                              Fixed(MBps(n, s.BareEncode), 2), Fixed(MBps(n, s.FramedEncode), 2),
                              Fixed(s.EncodeShare, 3), Fixed(MBps(n, s.BareDecode), 1),
                              Fixed(MBps(n, s.FramedDecode), 1), Fixed(s.DecodeShare, 3)});
                if (&file == context.Joined() && preset == &kPresetSpeed && threads == all) {
                    context.Goal("10",
                                 "framed / bare decode speed, compress speed preset, " +
                                     std::to_string(all) + " threads, (joined)",
                                 s.DecodeShare, 0.95);
                }
            }
        }
    }
    table.Print();
    std::cout << "x: median of bare time / framed time, timed in turns (1 = the frame costs "
                 "nothing; speeds in MB/s of the original)\n";
}
