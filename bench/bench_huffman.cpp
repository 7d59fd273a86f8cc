// Section "huffman": THuffman's encode and decode throughput and ratio on every corpus file,
// beside zlib's deflate at levels 6 and 9 and its inflate, and the literal reference decoder
// (the tests' oracle, timed once per file: it runs at a few MB/s), measured in the same run.
// Goal figures: decode / inflate on the joined corpus, and the slowest text file's decode speed.
#include "bench_support.h"

#include "cps/huffman.h"

// The literal reference decoder lives beside the tests; it is compiled into the benchmark here
// so that the benchmark needs no test library.
#include "reference/huffman_reference.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace cps;
using namespace cps::bench;

// Clearing first makes the stream hold exactly the given bytes.
void Load(TBitStream& stream, const Bytes& data) {
    stream.Clear();
    // An empty vector may return a null data(), so an empty file leaves the stream just cleared.
    if (!data.empty()) stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
}

// The sizes are compared first, so memcmp reads no further than either buffer; two empty sides are
// equal without touching their pointers.
bool Equal(TBitStream& stream, const Bytes& data) {
    return static_cast<std::size_t>(stream.Size()) == data.size() &&
           (data.empty() || std::memcmp(stream.Memory(), data.data(), data.size()) == 0);
}

} // namespace

CPS_BENCH_SECTION(BenchHuffman, "huffman", 10, "THuffman (stored fallback on) vs zlib") {
    TTable table({"file", "bytes", "huf %", "enc MB/s", "dec MB/s", "ref MB/s", "z6 %", "z6 MB/s",
                  "z9 %", "z9 MB/s", "infl MB/s", "enc/z6", "dec/infl", "dec/ref"});
    const TCorpusFile* slowestText = nullptr;
    double slowestTextSpeed = 0;
    const TCorpusFile* leastAgainstInflate = nullptr;
    double leastRatio = 0;
    for (const TCorpusFile& file : context.Files()) {
        THuffman encoder;
        Load(encoder.InStream(), file.Data);
        const double encodeSeconds = MedianSeconds(context.Repeats(), [&] { encoder.Encode(); });
        const std::size_t encodedSize = static_cast<std::size_t>(encoder.OutStream().Size());

        THuffman decoder;
        decoder.InStream().LoadFromStream(encoder.OutStream());
        decoder.Decode();
        if (!Equal(decoder.OutStream(), file.Data))
            context.ReportFailure("huffman on " + file.Name);

        TBitStream refIn, refOut;
        refIn.SetLowBitFirst(true);
        refOut.SetLowBitFirst(true);
        refIn.LoadFromStream(encoder.OutStream());
        const auto refStart = std::chrono::steady_clock::now();
        reference::HuffmanDecode(refIn, refOut);
        const double refSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - refStart).count();
        if (!Equal(refOut, file.Data)) context.ReportFailure("huffman reference on " + file.Name);

        // The decoder and inflate side by side, round by round, both into output they keep.
        const Bytes deflated = ZlibDeflate(file.Data, 6);
        Bytes inflated(file.Data.size());
        const std::vector<double> seconds = InterleavedMedianSeconds(
            std::max(context.Repeats(), 9),
            {[&] { decoder.Decode(); }, [&] { ZlibInflateInto(deflated, inflated); }});
        if (inflated != file.Data) context.ReportFailure("zlib on " + file.Name);

        const TZlibResult& z6 = context.Zlib(file, 6);
        const TZlibResult& z9 = context.Zlib(file, 9);
        const double enc = MBps(file.Data.size(), encodeSeconds);
        const double dec = MBps(file.Data.size(), seconds[0]);
        const double inflate = MBps(file.Data.size(), seconds[1]);
        const double ref = MBps(file.Data.size(), refSeconds);
        table.AddRow({file.Name, std::to_string(file.Data.size()),
                      Fixed(RatioPercent(encodedSize, file.Data.size()), 1), Fixed(enc, 1),
                      Fixed(dec, 1), Fixed(ref, 1), Fixed(z6.RatioPercent, 1),
                      Fixed(z6.DeflateMBps, 1), Fixed(z9.RatioPercent, 1), Fixed(z9.DeflateMBps, 1),
                      Fixed(inflate, 1), Fixed(enc / z6.DeflateMBps, 2), Fixed(dec / inflate, 2),
                      Fixed(dec / ref, 1)});
        if (&file == context.Joined())
            context.Goal("1", "huffman decode / zlib inflate, " + file.Name, dec / inflate, 1.5);
        // Stored streams decode by one copy: they say nothing of the decoder.
        const bool stored =
            encodedSize >= 4 && (encoder.OutStream().Memory()[0] & 3u) == 0; // the mode field
        if (!stored && (!leastAgainstInflate || dec / inflate < leastRatio)) {
            leastAgainstInflate = &file;
            leastRatio = dec / inflate;
        }
        const bool text =
            file.Name.size() > 4 && file.Name.compare(file.Name.size() - 4, 4, ".txt") == 0;
        if (text && (!slowestText || dec < slowestTextSpeed)) {
            slowestText = &file;
            slowestTextSpeed = dec;
        }
    }
    table.Print();
    if (leastAgainstInflate)
        context.Goal("2",
                     "huffman decode / zlib inflate, least of the files (" +
                         leastAgainstInflate->Name + ")",
                     leastRatio, 1.5);
    if (slowestText)
        context.Goal("1", "huffman decode, slowest text file (" + slowestText->Name + ")",
                     slowestTextSpeed, 700, TGoalSense::AtLeast, "MB/s");
}
