// The bits-per-byte profile (bits_profile.h).
#include "views/bits_profile.h"

#include <algorithm>

namespace cps::views {

// Gathers bits into bins of equal width and turns them into averages per byte and a smoothed
// curve. Start fixes the width from a known size, or begins at one byte and lets Add double it as
// data arrives; Add shares a token's bits among the bins it overlaps. Finish divides by the bin
// sizes and hands the profile out, leaving an empty one, so Start must run again before more is
// added.
std::int64_t TBitsProfile::BinBytes(std::size_t i) const {
    if (BytesPerBin <= 0 || i >= Bits.size()) return 0;
    const std::int64_t from = static_cast<std::int64_t>(i) * BytesPerBin;
    return std::min(BytesPerBin, Bytes - from);
}

void TBitsProfileBuilder::Start(std::int64_t size, std::int32_t bins) {
    profile_ = TBitsProfile{};
    const std::int64_t most = std::max<std::int32_t>(1, bins);
    mostBins_ = most;
    end_ = 0;
    growing_ = size <= 0;
    if (growing_) {
        profile_.BytesPerBin = 1;
        profile_.Bytes = 0;
        return;
    }
    profile_.Bytes = size;
    // Rounding up keeps the count within the limit but may leave it lower: 5 bytes in at most 4
    // bins gives a width of 2 and 3 bins.
    profile_.BytesPerBin = (profile_.Bytes + most - 1) / most;
    const std::int64_t count = (profile_.Bytes + profile_.BytesPerBin - 1) / profile_.BytesPerBin;
    profile_.Bits.assign(static_cast<std::size_t>(count), 0.0);
}

void TBitsProfileBuilder::Add(std::int64_t from, std::int64_t length, double bits) {
    if (length <= 0) return;
    if (growing_) {
        // Room up to the end of these bytes: merge neighbours until the bins reach it.
        const std::int64_t end = std::max<std::int64_t>(0, from) + length;
        // With at most 4 bins and an end of 9, the width goes from 1 to 2 to 4.
        while (end > mostBins_ * profile_.BytesPerBin) {
            std::vector<double>& b = profile_.Bits;
            // Merging in place works because i / 2 never passes i; an odd last bin is carried over
            // alone.
            for (std::size_t i = 0; i < b.size(); i += 2)
                b[i / 2] = b[i] + (i + 1 < b.size() ? b[i + 1] : 0.0);
            b.resize((b.size() + 1) / 2);
            profile_.BytesPerBin *= 2;
        }
        end_ = std::max(end_, end);
        profile_.Bytes = end_;
        const std::size_t need =
            static_cast<std::size_t>((end_ + profile_.BytesPerBin - 1) / profile_.BytesPerBin);
        if (profile_.Bits.size() < need) profile_.Bits.resize(need, 0.0);
    }
    const std::int64_t w = profile_.BytesPerBin;
    if (w <= 0) return;
    // Must come before from is raised to 0, since the end depends on the original start.
    const std::int64_t to = std::min(profile_.Bytes, from + length);
    from = std::max<std::int64_t>(0, from);
    if (from >= to) return;
    // Divides by the whole length, so bytes clipped off take their share with them instead of
    // raising the others'.
    const double perByte = bits / static_cast<double>(length);
    std::int64_t p = from;
    while (p < to) {
        const std::int64_t bin = p / w;
        // Stops at the bin's edge or the range's end: with a width of 4, bytes 3 to 8 put 1 byte
        // in bin 0, 4 in bin 1 and 1 in bin 2.
        const std::int64_t end = std::min(to, (bin + 1) * w);
        profile_.Bits[static_cast<std::size_t>(bin)] += perByte * static_cast<double>(end - p);
        p = end;
    }
}

TBitsProfile TBitsProfileBuilder::Finish(std::int32_t radius) {
    TBitsProfile& p = profile_;
    const std::size_t n = p.Bits.size();
    p.BitsPerByte.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t bytes = p.BinBytes(i);
        p.BitsPerByte[i] = bytes > 0 ? p.Bits[i] / static_cast<double>(bytes) : 0.0;
    }
    // A moving average over a running sum: O(n) whatever the radius.
    p.Smoothed.assign(n, 0.0);
    const std::int64_t r = std::max<std::int32_t>(0, radius);
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + p.BitsPerByte[i];
    for (std::size_t i = 0; i < n; ++i) {
        // The window is cut at both ends and divided by its own count, so with radius 1 bin 0
        // averages bins 0 and 1 only.
        const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(i) - r);
        const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1,
                                                       static_cast<std::int64_t>(i) + r);
        p.Smoothed[i] =
            (prefix[static_cast<std::size_t>(hi) + 1] - prefix[static_cast<std::size_t>(lo)]) /
            static_cast<double>(hi - lo + 1);
    }
    TBitsProfile result = std::move(p);
    p = TBitsProfile{};
    return result;
}

} // namespace cps::views
