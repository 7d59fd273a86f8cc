// Section "huffman": THuffman's encode and decode throughput and ratio on every corpus file,
// beside zlib's deflate at levels 6 and 9 and its inflate, measured in the same run.
#include "bench_support.h"

#include "cps/huffman.h"

#include <cstring>

namespace {

using namespace cps;
using namespace cps::bench;

void Load(TBitStream& stream, const Bytes& data) {
    stream.Clear();
    if (!data.empty()) stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
}

bool Equal(TBitStream& stream, const Bytes& data) {
    return static_cast<std::size_t>(stream.Size()) == data.size() &&
           (data.empty() || std::memcmp(stream.Memory(), data.data(), data.size()) == 0);
}

} // namespace

CPS_BENCH_SECTION(BenchHuffman, "huffman", 10, "THuffman (stored fallback on) vs zlib") {
    TTable table({"file", "bytes", "huf %", "enc MB/s", "dec MB/s", "z6 %", "z6 MB/s", "z9 %",
                  "z9 MB/s", "infl MB/s", "enc/z6", "dec/infl"});
    for (const TCorpusFile& file : context.Files()) {
        THuffman encoder;
        Load(encoder.InStream(), file.Data);
        const double encodeSeconds = MedianSeconds(context.Repeats(), [&] { encoder.Encode(); });
        const std::size_t encodedSize = static_cast<std::size_t>(encoder.OutStream().Size());

        THuffman decoder;
        decoder.InStream().LoadFromStream(encoder.OutStream());
        const double decodeSeconds = MedianSeconds(context.Repeats(), [&] { decoder.Decode(); });
        if (!Equal(decoder.OutStream(), file.Data))
            context.ReportFailure("huffman on " + file.Name);

        const TZlibResult& z6 = context.Zlib(file, 6);
        const TZlibResult& z9 = context.Zlib(file, 9);
        const double enc = MBps(file.Data.size(), encodeSeconds);
        const double dec = MBps(file.Data.size(), decodeSeconds);
        table.AddRow({file.Name, std::to_string(file.Data.size()),
                      Fixed(RatioPercent(encodedSize, file.Data.size()), 1), Fixed(enc, 1),
                      Fixed(dec, 1), Fixed(z6.RatioPercent, 1), Fixed(z6.DeflateMBps, 1),
                      Fixed(z9.RatioPercent, 1), Fixed(z9.DeflateMBps, 1), Fixed(z6.InflateMBps, 1),
                      Fixed(enc / z6.DeflateMBps, 2), Fixed(dec / z6.InflateMBps, 2)});
    }
    table.Print();
}
