// The timing loop of coder_timing.h: the file is loaded once and copied into the coder's
// InStream, so the figures are the coder's Encode and Decode alone.
#include "coder_timing.h"

#include "cps/compress.h"
#include "frame/frame_form.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace cps {

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The milliseconds of one run of `run`, repeated until 20 ms have passed: a browser's clock
// may tick as coarsely as every 0.1 ms, and a decoding of a corpus file can be shorter.
template <class Run> double PerRun(Run run) {
    const double start = NowMs();
    double elapsed;
    int runs = 0;
    do {
        run();
        ++runs;
        elapsed = NowMs() - start;
    } while (elapsed < 20);
    return elapsed / runs;
}

template <class Coder> TCoderTiming Time(Coder& coder, const std::string& path, int repeats) {
    TBitStream source;
    source.LoadFromFile(path);
    std::vector<double> encode, decode;
    TCoderTiming timing;
    for (int r = 0; r < repeats; ++r) {
        // Encode and Decode read the whole InStream and leave it as it was.
        coder.InStream().LoadFromStream(source);
        encode.push_back(PerRun([&] { coder.Encode(); }));
        TBitStream encoded;
        encoded.LoadFromStream(coder.OutStream());
        timing.EncodedSize = encoded.Size();
        coder.InStream().LoadFromStream(encoded);
        decode.push_back(PerRun([&] { coder.Decode(); }));
    }
    timing.EncodeMs = Median(encode);
    timing.DecodeMs = Median(decode);
    return timing;
}

} // namespace

TCoderTiming TimeWindowCoder(TFrameForm& form, int coder, const std::string& path, int repeats) {
    if (repeats < 1) return {};
    switch (coder) {
    case 1:
        return Time(*form.Huffman(), path, repeats);
    case 2:
        return Time(*form.SlideDic(), path, repeats);
    case 5:
        return Time(*form.Compressor(), path, repeats);
    default:
        return {};
    }
}

} // namespace cps
