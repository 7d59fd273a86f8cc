// Section "lz77-decode": TSlideDic's decoder on the streams of every corpus file (encoded with
// the default "ratio" preset), beside the literal reference decoder it is proved equal to and
// zlib's inflate of the level-6 stream. A file whose LZ77 coding does not pay is stored (the
// give-up check), so its decoding is a copy; the "coded" column says which form was decoded.
// Every decoded stream is compared with the file; a difference fails the benchmark.
#include "bench_support.h"

#include "cps/presets.h"
#include "cps/slide_dic.h"

// The literal reference decoder lives beside the tests; it is compiled into the benchmark here
// so that the benchmark needs no test library.
#include "reference/lz77_decode_reference.h"

namespace {

using namespace cps;
using namespace cps::bench;

bool Equal(const TBitStream& stream, const Bytes& data) {
    return static_cast<std::size_t>(stream.Size()) == data.size() &&
           std::equal(data.begin(), data.end(), stream.Memory());
}

} // namespace

CPS_BENCH_SECTION(BenchLZ77Decode, "lz77-decode", 25,
                  "TSlideDic decode (preset ratio) vs its literal reference and zlib inflate") {
    TTable table({"file", "bytes", "lz77 %", "coded", "dec MB/s", "ref MB/s", "x ref", "z6 %",
                  "infl MB/s", "/infl"});
    for (const TCorpusFile& file : context.Files()) {
        TSlideDic encoder;
        ApplyStartConfiguration(encoder);
        ApplyPreset(encoder, kPresetRatio);
        encoder.InStream().Write(file.Data.data(), static_cast<std::int64_t>(file.Data.size()));
        encoder.Encode();

        TSlideDic decoder;
        decoder.InStream().LoadFromStream(encoder.OutStream());
        const bool coded = decoder.CheckHeader() == 1;
        const double seconds = MedianSeconds(context.Repeats(), [&] { decoder.Decode(); });
        if (!Equal(decoder.OutStream(), file.Data))
            context.ReportFailure("lz77 decode of " + file.Name);

        TBitStream in, out;
        in.SetLowBitFirst(true);
        out.SetLowBitFirst(true);
        in.LoadFromStream(encoder.OutStream());
        const double refSeconds =
            MedianSeconds(context.Repeats(), [&] { reference::LZ77Decode(in, out); });
        if (!Equal(out, file.Data)) context.ReportFailure("lz77 reference decode of " + file.Name);

        const TZlibResult& z6 = context.Zlib(file, 6);
        const double dec = MBps(file.Data.size(), seconds);
        const double ref = MBps(file.Data.size(), refSeconds);
        table.AddRow({file.Name, std::to_string(file.Data.size()),
                      Fixed(RatioPercent(static_cast<std::size_t>(encoder.OutStream().Size()),
                                         file.Data.size()),
                            1),
                      coded ? "yes" : "stored", Fixed(dec, 1), Fixed(ref, 1), Fixed(dec / ref, 1),
                      Fixed(z6.RatioPercent, 1), Fixed(z6.InflateMBps, 1),
                      Fixed(dec / z6.InflateMBps, 2)});
    }
    table.Print();
}
