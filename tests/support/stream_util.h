// Moving test bytes in and out of streams.
#pragma once

#include "cps/bit_stream.h"
#include "cps/errors.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <string>

namespace cps::testing {

inline void Fill(TMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
}

inline Bytes Contents(const TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

// Runs a coder (THuffman, TSlideDic, TCompress) over `input` and returns its output, checking
// that the result is OutStream's size.
template <class Coder> Bytes EncodeBytes(Coder& coder, const Bytes& input) {
    Fill(coder.InStream(), input);
    const auto result = coder.Encode();
    EXPECT_EQ(result, coder.OutStream().Size());
    return Contents(coder.OutStream());
}

template <class Coder> Bytes DecodeBytes(Coder& coder, const Bytes& stream) {
    Fill(coder.InStream(), stream);
    const auto result = coder.Decode();
    EXPECT_EQ(result, coder.OutStream().Size());
    return Contents(coder.OutStream());
}

// A decode that may fail: what OutStream holds afterwards, and the error's message (empty on
// success).
struct TDecodeOutcome {
    Bytes Output;
    std::string Error;
};

template <class Coder> TDecodeOutcome TryDecode(Coder& coder, const Bytes& stream) {
    TDecodeOutcome outcome;
    Fill(coder.InStream(), stream);
    try {
        coder.Decode();
    } catch (const Exception& e) {
        outcome.Error = e.Message();
    }
    outcome.Output = Contents(coder.OutStream());
    return outcome;
}

} // namespace cps::testing
