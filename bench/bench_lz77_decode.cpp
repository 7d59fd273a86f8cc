// Section "lz77-decode": TSlideDic's decoder on the streams of every corpus file (encoded with
// the default "ratio" preset), beside the literal reference decoder it is proved equal to and
// zlib's inflate of the level-6 stream. A file whose LZ77 coding does not pay is stored (the
// give-up check), so its decoding is a copy; the "coded" column says which form was decoded.
// Every decoded stream is compared with the file; a difference fails the benchmark.
//
// The three decoders of a file are timed side by side, interleaved round by round (processor
// time of this thread, the median of each: InterleavedMedianSeconds), so that "x ref" and
// "/infl" divide figures taken under the same load.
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
        TBitStream in, out;
        in.SetLowBitFirst(true);
        out.SetLowBitFirst(true);
        in.LoadFromStream(encoder.OutStream());
        const Bytes z6 = ZlibDeflate(file.Data, 6);
        Bytes inflated(file.Data.size());
        const std::vector<double> t = InterleavedMedianSeconds(
            context.Repeats(), {[&] { decoder.Decode(); }, [&] { reference::LZ77Decode(in, out); },
                                [&] { ZlibInflateInto(z6, inflated); }});
        if (!Equal(decoder.OutStream(), file.Data))
            context.ReportFailure("lz77 decode of " + file.Name);
        if (!Equal(out, file.Data)) context.ReportFailure("lz77 reference decode of " + file.Name);
        if (inflated != file.Data) context.ReportFailure("zlib inflate of " + file.Name);

        const double dec = MBps(file.Data.size(), t[0]);
        const double ref = MBps(file.Data.size(), t[1]);
        const double infl = MBps(file.Data.size(), t[2]);
        table.AddRow({file.Name, std::to_string(file.Data.size()),
                      Fixed(RatioPercent(static_cast<std::size_t>(encoder.OutStream().Size()),
                                         file.Data.size()),
                            1),
                      coded ? "yes" : "stored", Fixed(dec, 1), Fixed(ref, 1), Fixed(t[1] / t[0], 1),
                      Fixed(RatioPercent(z6.size(), file.Data.size()), 1), Fixed(infl, 1),
                      Fixed(t[2] / t[0], 2)});
    }
    table.Print();
}
