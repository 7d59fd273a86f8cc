// Fuzz target: TCompress::Decode on arbitrary bytes.
//
// The input is the combined stream itself. Decode must fail only with the inner coders' data
// errors, keep InStream's bytes and return OutStream's size; the sequential run must agree with
// the literal transcription of the block walk (tests/reference/block_coder_reference.h) on
// success or failure, on the message and on every byte decoded, the blocks kept before a
// failure included; and a run on three threads must give exactly what the sequential run
// gives, failures and kept blocks alike (checked when there is more than one block). The
// streaming driver that cps uses (DecodeBlockStream), fed in short uneven reads, must give the
// same again, on one thread and on three.
#include "chunked_source.h"
#include "cps/block_coder.h"
#include "cps/block_stream.h"
#include "fuzz_support.h"
#include "reference/block_coder_reference.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

namespace {

// Coders for the whole run: building the LZ77 encoder's search structures costs more than most
// decodes, and Decode must not depend on anything but InStream, which every run replaces.
struct TCoders {
    TCompress Sequential;
    TCompress Threaded;
    THuffman Huffman;
    TSlideDic SlideDic;
    TCoders() {
        Sequential.SetThreads(1);
        Threaded.SetThreads(3);
    }
};

TCoders& Coders() {
    static TCoders coders;
    return coders;
}

struct TRun {
    TOutcome Outcome;
    std::int64_t Result = -1;
    std::vector<std::uint8_t> Out;
};

TRun DecodeWith(TCompress& coder, const std::uint8_t* data, std::size_t size) {
    TRun run;
    coder.Clear();
    FillStream(coder.InStream(), data, size);
    run.Outcome = Attempt([&] { run.Result = coder.Decode(); });
    CheckMessage(run.Outcome, {kNotHuffmanData, kNotLZ77Data, kCanNotDecode});
    FUZZ_CHECK(SameBytes(coder.InStream(), data, size));
    if (run.Outcome.Ok) FUZZ_CHECK(run.Result == coder.OutStream().Size());
    run.Out = StreamBytes(coder.OutStream());
    return run;
}

// The streaming driver over a source that delivers the stream in short, uneven reads.
TRun DecodeStreaming(TCompress& coder, const std::uint8_t* data, std::size_t size) {
    TRun run;
    TChunkedSource source(data, size, static_cast<std::uint32_t>(size));
    TVectorSink sink;
    run.Outcome = Attempt([&] { run.Result = DecodeBlockStream(coder, source, sink).BytesOut; });
    CheckMessage(run.Outcome, {kNotHuffmanData, kNotLZ77Data, kCanNotDecode});
    run.Out = std::move(sink.Bytes);
    if (run.Outcome.Ok) FUZZ_CHECK(run.Result == static_cast<std::int64_t>(run.Out.size()));
    return run;
}

void CheckSame(const TRun& run, const TRun& sequential) {
    FUZZ_CHECK(run.Outcome == sequential.Outcome);
    FUZZ_CHECK(run.Out == sequential.Out);
    if (sequential.Outcome.Ok) FUZZ_CHECK(run.Result == sequential.Result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TCoders& c = Coders();
    const TRun sequential = DecodeWith(c.Sequential, data, size);

    TBitStream in, out;
    in.SetLowBitFirst(true);
    out.SetLowBitFirst(true);
    FillStream(in, data, size);
    std::int64_t expected = -1;
    const TOutcome oracle =
        Attempt([&] { expected = reference::BlockDecode(in, out, c.Huffman, c.SlideDic); });
    FUZZ_CHECK(sequential.Outcome == oracle);
    FUZZ_CHECK(sequential.Out == StreamBytes(out));
    if (oracle.Ok) FUZZ_CHECK(sequential.Result == expected);

    CheckSame(DecodeStreaming(c.Sequential, data, size), sequential);
    CheckDecodeLimit(c.Sequential, data, size, sequential.Outcome, sequential.Out);

    // Threads take part only from the second block on; a single block runs on the caller's.
    std::int32_t mode = -1;
    in.Seek(0, 0);
    const std::int32_t first = c.Sequential.BlockInfo(in, mode);
    if (first < 0 || static_cast<std::size_t>(first) >= size) return 0;
    CheckSame(DecodeWith(c.Threaded, data, size), sequential);
    CheckSame(DecodeStreaming(c.Threaded, data, size), sequential);
    CheckDecodeLimit(c.Threaded, data, size, sequential.Outcome, sequential.Out);
    return 0;
}
