// Section "lz77": TSlideDic's encoder with each of the window's three presets on every corpus
// file, beside the literal reference encoder (the plain transcription kept as the tests' oracle)
// and zlib's deflate at levels 6 and 9, all in processor time of this thread: ours and zlib's
// interleaved round by round (the median of each), the reference once per file, not as a median:
// its exhaustive scan (SearchMode 0, the "balanced" and "ratio" presets) runs at well under
// 1 MB/s, so for those presets it is timed on the text files (*.txt) only. Wherever it runs its
// bytes are compared with ours; a difference, or a stream that does not decode back, fails the
// benchmark.
#include "bench_support.h"

#include "cps/block_coder.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"

// The literal reference encoder lives beside the tests; it is compiled into the benchmark here
// so that the benchmark needs no test library.
#include "reference/lz77_search_reference.h"

#include <cstring>
#include <iostream>

namespace {

using namespace cps;
using namespace cps::bench;

bool EndsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

Bytes Contents(TBitStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

void RunPreset(TBenchContext& context, const TLZ77Preset& preset) {
    std::cout << "\nLZ77 preset \"" << preset.Name << "\" (" << preset.Caption << "): DicSize "
              << preset.DicSize << ", MaxMatch " << preset.MaxMatch << ", LazyCount "
              << preset.LazyCount << ", SearchMode " << preset.SearchMode
              << ", GiveUpRatio 95, HashSize 256\n";
    TTable table({"file", "bytes", "lz77 %", "MB/s", "ref MB/s", "x ref", "z6 %", "z6 MB/s", "z9 %",
                  "z9 MB/s", "/z6", "/z9"});
    for (const TCorpusFile& file : context.Files()) {
        TSlideDic coder;
        ApplyStartConfiguration(coder);
        ApplyPreset(coder, preset);
        coder.InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
        // Our encoder beside zlib's deflate at level 6, and again beside level 9, each pair
        // interleaved round by round (processor time of this thread, the median of each), so
        // that "/z6", "/z9" and the goals divide figures taken under the same load; the goal's
        // pair is the one it always was.
        const std::vector<double> t6 = InterleavedMedianSeconds(
            context.Repeats(), {[&] { coder.Encode(); }, [&] { ZlibDeflate(file.Data, 6); }});
        const std::vector<double> t = InterleavedMedianSeconds(
            context.Repeats(), {[&] { coder.Encode(); }, [&] { ZlibDeflate(file.Data, 9); }});
        const double seconds = t[0];
        const Bytes encoded = Contents(coder.OutStream());

        TSlideDic decoder;
        decoder.InStream().Write(encoded.data(), static_cast<std::int64_t>(encoded.size()));
        decoder.Decode();
        if (Contents(decoder.OutStream()) != file.Data)
            context.ReportFailure(std::string("lz77 ") + preset.Name + " round trip on " +
                                  file.Name);

        std::string refSpeed = "-", refRatio = "-";
        const bool exhaustive = preset.SearchMode == 0;
        if (!exhaustive || (EndsWith(file.Name, ".txt"))) {
            reference::TLZ77EncodeParams p;
            p.DicSize = preset.DicSize;
            p.MaxMatch = preset.MaxMatch;
            p.LazyCount = preset.LazyCount;
            p.SearchMode = preset.SearchMode;
            p.GiveUpRatio = coder.GiveUpRatio();
            p.HashSize = coder.HashSize();
            const double start = ThreadCpuSeconds();
            const reference::TLZ77EncodeResult oracle = reference::LZ77Encode(file.Data, p);
            const double refSeconds = ThreadCpuSeconds() - start;
            if (oracle.Bytes != encoded)
                context.ReportFailure(std::string("lz77 ") + preset.Name +
                                      " differs from the reference on " + file.Name);
            refSpeed = Fixed(MBps(file.Data.size(), refSeconds), 3);
            refRatio = Fixed(refSeconds / seconds, 1);
        }

        const double z6 = RatioPercent(ZlibDeflate(file.Data, 6).size(), file.Data.size());
        const double z9 = RatioPercent(ZlibDeflate(file.Data, 9).size(), file.Data.size());
        const double speed = MBps(file.Data.size(), seconds);
        table.AddRow({file.Name, std::to_string(file.Data.size()),
                      Fixed(RatioPercent(encoded.size(), file.Data.size()), 1), Fixed(speed, 2),
                      refSpeed, refRatio, Fixed(z6, 1), Fixed(MBps(file.Data.size(), t6[1]), 1),
                      Fixed(z9, 1), Fixed(MBps(file.Data.size(), t[1]), 1), Fixed(t6[1] / t6[0], 2),
                      Fixed(t[1] / t[0], 2)});
        // The exhaustive search's goals: "圧縮率重視" at zlib -9's speed on every file, "中間"
        // at zlib -6's on the joined corpus.
        if (&preset == &kPresetRatio)
            context.Goal("2",
                         std::string("lz77 ") + preset.Name +
                             " / zlib -9 speed (processor time, interleaved), " + file.Name,
                         t[1] / t[0], 1.0);
        if (&preset == &kPresetBalanced && &file == context.Joined())
            context.Goal("2",
                         std::string("lz77 ") + preset.Name +
                             " / zlib -6 speed (processor time, interleaved), " + file.Name,
                         t6[1] / t6[0], 1.0);
    }
    table.Print();
}

// The tool's compress at its defaults (blocks of 256 KiB, LZ77 never giving up) against LZ77
// over the whole input, in output size: the blocks and the per-block choice should cost little.
void CompareToolDefaults(TBenchContext& context) {
    const TCorpusFile* joined = context.Joined();
    if (!joined) return;
    TSlideDic lz77;
    ApplyStartConfiguration(lz77);
    ApplyPreset(lz77, kPresetRatio);
    lz77.InStream().Write(joined->Data.data(), static_cast<std::int64_t>(joined->Data.size()));
    const double whole = lz77.Encode();
    TCompress compress;
    compress.Huffman().SetAllowStore(true);
    ApplyStartConfiguration(compress.SlideDic());
    ApplyPreset(compress.SlideDic(), kPresetRatio);
    compress.SlideDic().SetGiveUpRatio(0);
    compress.SetBlockSize(262144);
    compress.InStream().Write(joined->Data.data(), static_cast<std::int64_t>(joined->Data.size()));
    const double blocks = compress.Encode();
    std::cout << "\ncps compress defaults (BlockSize 262144, GiveUpRatio 0) on " << joined->Name
              << ": "
              << Fixed(RatioPercent(static_cast<std::size_t>(blocks), joined->Data.size()), 2)
              << " %; lz77 ratio preset over the whole input: "
              << Fixed(RatioPercent(static_cast<std::size_t>(whole), joined->Data.size()), 2)
              << " %\n";
    context.Goal("3", "cps compress defaults / lz77 whole, size on " + joined->Name, blocks / whole,
                 1.03, TGoalSense::AtMost);
}

} // namespace

CPS_BENCH_SECTION(
    BenchLZ77, "lz77", 20,
    "TSlideDic encode, presets speed/balanced/ratio, vs its literal reference and zlib") {
    for (const TLZ77Preset* preset : kPresets) RunPreset(context, *preset);
    CompareToolDefaults(context);
}
