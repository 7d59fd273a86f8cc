// THuffman: the worked examples of the stream format byte for byte, round trips over the
// generated data kinds, length limiting, the odd-but-accepted headers, damaged streams, and
// the size limits of the 30-bit DataBytes field.
#include "compress/huffman.h"
#include "platform/errors.h"
#include "support/stream_util.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <numeric>

namespace cps {
namespace {

using testing::Bytes;
using testing::Contents;
using testing::DataKind;
using testing::Fill;
using testing::FromHex;
using testing::MakeData;
using testing::ToHex;

Bytes EncodeBytes(THuffman& h, const Bytes& input) {
    Fill(h.InStream(), input);
    const std::int32_t result = h.Encode();
    EXPECT_EQ(result, h.OutStream().Size());
    return Contents(h.OutStream());
}

Bytes DecodeBytes(THuffman& h, const Bytes& stream) {
    Fill(h.InStream(), stream);
    const std::int32_t result = h.Decode();
    EXPECT_EQ(result, h.OutStream().Size());
    return Contents(h.OutStream());
}

// Message of the Exception that `f` raises, or "" when it raises none.
template <class F> std::string MessageOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

Bytes AllByteValues() {
    Bytes b(256);
    std::iota(b.begin(), b.end(), 0);
    return b;
}

struct WorkedExample {
    const char* Name;
    Bytes Input;
    bool AllowStore;
    std::string Expected; // hex
};

TEST(HuffmanTest, WorkedExamplesByteForByte) {
    const Bytes abracadabra = testing::FromString("ABRACADABRA");
    const WorkedExample examples[] = {
        {"empty, store on", {}, true, "00 00 00 00"},
        {"empty, store off", {}, false, "00 00 00 00"},
        {"one byte, store on", {0x41}, true, "04 00 00 00 41"},
        {"one byte, store off", {0x41}, false, "01 00 00 00 09 01 41 01 00 00"},
        {"four equal bytes, store off", FromHex("41 41 41 41"), false,
         "01 00 00 00 0C 01 41 01 00 00"},
        {"four equal bytes, store on", FromHex("41 41 41 41"), true, "10 00 00 00 41 41 41 41"},
        {"two symbols, store off", FromHex("41 42"), false,
         "01 00 00 00 12 02 41 42 02 00 00 00 02"},
        {"ABRACADABRA, store off", abracadabra, false,
         "09 00 00 00 1F 05 41 42 52 43 44 01 01 00 00 00 00 52 73 29"},
        {"ABRACADABRA, store on", abracadabra, true,
         "2C 00 00 00 41 42 52 41 43 41 44 41 42 52 41"},
    };
    for (const WorkedExample& example : examples) {
        SCOPED_TRACE(example.Name);
        THuffman h;
        h.SetAllowStore(example.AllowStore);
        const Bytes encoded = EncodeBytes(h, example.Input);
        EXPECT_EQ(ToHex(encoded), example.Expected);
        EXPECT_EQ(DecodeBytes(h, encoded), example.Input);
    }
}

TEST(HuffmanTest, AllByteValuesOnceGiveEightBitCodes) {
    THuffman h;
    h.SetAllowStore(false);
    const Bytes input = AllByteValues();
    const Bytes encoded = EncodeBytes(h, input);
    ASSERT_EQ(encoded.size(), 536u);
    EXPECT_EQ(ToHex(Bytes(encoded.begin(), encoded.begin() + 6)), "01 04 00 00 48 00");
    ASSERT_EQ(h.NodeCount(), 256);
    for (const THuffmanNode& leaf : h.Nodes()) EXPECT_EQ(leaf.BitLength, 8);
    EXPECT_EQ(DecodeBytes(h, encoded), input);

    THuffman stored;
    EXPECT_EQ(EncodeBytes(stored, input).size(), 260u);
    EXPECT_EQ(stored.OutStream().Memory()[0], 0x00);
    EXPECT_EQ(stored.OutStream().Memory()[1], 0x04);
}

} // namespace
} // namespace cps
