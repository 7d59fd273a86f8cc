// Fuzz target: THuffman::Decode on arbitrary bytes.
//
// The input is the stream itself. Decode must fail only with the coder's two data errors, keep
// InStream's bytes, return OutStream's size, decode twice alike on the same object, and agree
// with the literal decoder (huffman_literal_decoder.h) on success or failure, on the message
// and on every byte decoded -- also the bytes kept before a failure. That last check is what
// holds the table-driven decoder to the first-matching-leaf rule on headers no encoder writes.
#include "cps/huffman.h"
#include "fuzz_support.h"
#include "huffman_literal_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace cps;
using namespace cps::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    THuffman huffman;
    FillStream(huffman.InStream(), data, size);

    std::int32_t result = -1;
    const TOutcome first = Attempt([&] { result = huffman.Decode(); });
    CheckMessage(first, {kNotHuffmanData, kCanNotDecode});
    FUZZ_CHECK(SameBytes(huffman.InStream(), data, size));
    if (first.Ok) FUZZ_CHECK(result == huffman.OutStream().Size());
    const std::vector<std::uint8_t> out = StreamBytes(huffman.OutStream());

    const std::vector<std::uint8_t> input(data, data + size);
    const TLiteralResult literal = THuffmanLiteralDecoder(input).Decode();
    FUZZ_CHECK(first.Ok == literal.Ok);
    FUZZ_CHECK(first.Message == literal.Message);
    FUZZ_CHECK(out == literal.Out);

    // Decoding depends on InStream alone: the table left by the first run changes nothing.
    std::int32_t again = -1;
    const TOutcome second = Attempt([&] { again = huffman.Decode(); });
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(StreamBytes(huffman.OutStream()) == out);
    if (second.Ok) FUZZ_CHECK(again == result);
    CheckDecodeLimit(huffman, data, size, first, out);
    return 0;
}
