// Fuzz target: TSlideDic::Decode on arbitrary bytes.
//
// The input is the stream itself. Decode must fail only with the coder's two data errors, keep
// InStream's bytes, the coder's parameters and its match counts, return OutStream's size, and
// agree with the literal reference decoder (tests/reference/lz77_decode_reference.h) on success
// or failure, on the message and on every byte decoded, also the bytes kept before a failure.
// The reference reads every field with ReadBits and scans the code tables entry by entry, so
// this holds the bit-buffer and lookup-table decoder to the literal rule on every stream,
// including the ones no encoder writes (MaxMatch fields above 248, windows smaller than
// MaxMatch, distances reaching before the output).
#include "cps/slide_dic.h"
#include "fuzz_support.h"
#include "reference/lz77_decode_reference.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

// One coder for the whole run: building the encoder's search structures costs more than most
// decodes, and Decode must not depend on anything but InStream, which every run replaces.
TSlideDic& Coder() {
    static TSlideDic coder;
    static const bool configured = [] {
        // Parameters unlike the defaults, which Decode must neither use nor change.
        coder.SetDicSize(3072);
        coder.SetMaxMatch(17);
        coder.SetLazyCount(2);
        coder.SetSearchMode(3);
        coder.SetHashSize(64);
        coder.SetGiveUpRatio(50);
        return true;
    }();
    (void)configured;
    return coder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSlideDic& coder = Coder();
    FillStream(coder.InStream(), data, size);
    coder.OutStream().Clear(); // a header rejected at once leaves OutStream as it was

    std::int32_t result = -1;
    const TOutcome outcome = Attempt([&] { result = coder.Decode(); });
    CheckMessage(outcome, {kNotLZ77Data, kCanNotDecode});
    FUZZ_CHECK(SameBytes(coder.InStream(), data, size));
    if (outcome.Ok) FUZZ_CHECK(result == coder.OutStream().Size());
    FUZZ_CHECK(coder.DicSize() == 3072 && coder.MaxMatch() == 17 && coder.LazyCount() == 2 &&
               coder.SearchMode() == 3 && coder.HashSize() == 64 && coder.GiveUpRatio() == 50);
    for (std::int32_t c : coder.MatchLengthCounts()) FUZZ_CHECK(c == 0);
    for (std::int32_t c : coder.PositionBitsCounts()) FUZZ_CHECK(c == 0);
    FUZZ_CHECK(coder.Position() == 0);

    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    FillStream(in, data, size);
    std::int32_t expected = -1;
    const TOutcome oracle = Attempt([&] { expected = reference::LZ77Decode(in, out); });
    FUZZ_CHECK(outcome == oracle);
    FUZZ_CHECK(SameBytes(coder.OutStream(), out));
    if (outcome.Ok) FUZZ_CHECK(result == expected);
    CheckDecodeLimit(coder, data, size, outcome, StreamBytes(out));
    return 0;
}
