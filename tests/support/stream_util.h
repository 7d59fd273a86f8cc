// Moving test bytes in and out of streams.
#pragma once

#include "compress/bit_stream.h"
#include "support/test_data.h"

namespace cps::testing {

inline void Fill(TMemoryStream& stream, const Bytes& bytes) {
    stream.Clear();
    if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
}

inline Bytes Contents(const TMemoryStream& stream) {
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

} // namespace cps::testing
