// A profile of bits per input byte along a whole input, in a fixed number of bins whatever the
// input's size: what makes a 200 MB file readable at a glance, in bounded memory.
//
// The bins are laid out before the first token from the input's size: BytesPerBin =
// ceil(size / bins), so the last bin may be shorter. When the size is not known (a pipe), bins
// start at one byte each and, whenever the bytes pass what the bins hold, neighbours merge two
// by two (BytesPerBin doubles): the same bounded number of bins, the same sums. A token's bits are
// spread evenly over the bytes it covers (a match of 100 bytes and 20 bits adds 0.2 bits to each of
// its bytes' bins), so the sum of a profile's bits is the sum of its tokens' bits. The smoothed
// curve is a centred moving average over 2 x radius + 1 bins (fewer at the ends).
#pragma once

#include <cstdint>
#include <vector>

namespace cps::views {

struct TBitsProfile {
    std::int64_t Bytes = 0;          // input bytes profiled
    std::int64_t BytesPerBin = 0;    // 0 for an empty input
    std::vector<double> Bits;        // bits of each bin
    std::vector<double> BitsPerByte; // Bits / the bin's bytes
    std::vector<double> Smoothed;    // BitsPerByte smoothed

    // Number of bytes in bin `i` (BytesPerBin, the last one possibly fewer).
    std::int64_t BinBytes(std::size_t i) const;
};

class TBitsProfileBuilder {
public:
    // `bins` >= 1: the most bins (an input shorter than that gets one bin per byte); `size` 0
    // or less when it is not known.
    void Start(std::int64_t size, std::int32_t bins);
    // `bits` spread over the bytes from .. from + length - 1 (inside the started size).
    void Add(std::int64_t from, std::int64_t length, double bits);
    // The finished profile, BitsPerByte and Smoothed (with `radius` bins each side) filled in.
    TBitsProfile Finish(std::int32_t radius);

private:
    TBitsProfile profile_;
    bool growing_ = false; // the size was not known
    std::int64_t mostBins_ = 1;
    std::int64_t end_ = 0; // the end of the bytes added (growing)
};

} // namespace cps::views
