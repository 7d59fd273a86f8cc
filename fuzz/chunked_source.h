// A byte source that hands out its bytes in short, uneven reads, as a pipe does, and a sink
// that collects what it is given: the streaming block drivers (block_stream.h) must give the
// same bytes and the same errors as the whole-stream Encode and Decode however the input
// arrives. The read sizes cycle through a fixed pattern shifted by `seed`, so a run is
// reproducible from its input alone.
#pragma once

#include "cps/block_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cps::fuzz {

class TChunkedSource : public TByteSource {
public:
    TChunkedSource(const std::uint8_t* data, std::size_t size, std::uint32_t seed)
        : data_(data), size_(size), turn_(seed) {}

    std::size_t Read(void* buffer, std::size_t count) override {
        static constexpr std::size_t kSizes[] = {1, 3, 4, 5, 7, 1024, 2, 4096, 6, 65536, 8, 13};
        constexpr std::size_t kTurns = sizeof kSizes / sizeof kSizes[0];
        const std::size_t want = kSizes[turn_++ % kTurns];
        const std::size_t n = std::min({count, want, size_ - pos_});
        if (n > 0) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint32_t turn_;
};

class TVectorSink : public TByteSink {
public:
    void Write(const void* buffer, std::size_t count) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        Bytes.insert(Bytes.end(), p, p + count);
    }
    std::vector<std::uint8_t> Bytes;
};

} // namespace cps::fuzz
