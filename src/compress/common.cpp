// Free routines shared by the coders.
#include "cps/common.h"

#include <cstdio>

namespace cps {

const char* const kNotHuffmanData = "Data error .  Not Huffman encoded data .";
const char* const kNotLZ77Data = "Data error .  Not LZ77 encoded data .";
const char* const kCanNotDecode = "Data error .  Can not decode .";
const char* const kInputTooLarge =
    "Data error .  Input of 1073741824 bytes or more can not be encoded .";

void RaiseDataError(const char* message) {
    throw Exception(message);
}

// Carries the same text as a plain kCanNotDecode error, so only the type tells the two apart.
EDecodeLimit::EDecodeLimit() : Exception(kCanNotDecode) {}

void RaiseDecodeLimit() {
    throw EDecodeLimit();
}

// Writes the low Digits bits, highest first, and silently drops any above them: 5 gives 0101 in
// four digits but 01 in two.
std::string IntToBin(std::uint32_t Value, std::int32_t Digits) {
    // With more than 32 digits the loop would shift a 32-bit value by 32 or more, which is
    // undefined.
    if (Digits < 1 || Digits > 32)
        throw ERangeError(Format("Digits %d is not within the range of %d..%d .", Digits, 1, 32));
    std::string text(static_cast<size_t>(Digits), '0');
    for (int p = 0; p < Digits; ++p)
        if ((Value >> (Digits - 1 - p)) & 1u) text[static_cast<size_t>(p)] = '1';
    return text;
}

std::int32_t BitCount(std::uint32_t value) {
    std::int32_t n = 0;
    // The body runs before the test, so 0 counts as one bit; 5 takes three rounds.
    do {
        ++n;
        value >>= 1;
    } while (value != 0);
    return n;
}

// Takes milliseconds: 3725042 gives "1 時間 2 分 5.042 秒"; zero hours or minutes are left out.
std::string ElapsedTimeText(std::uint32_t t) {
    if (t == 0) return "0.000 秒";
    std::uint32_t s = t / 1000;
    std::uint32_t hours = s / 3600;
    std::uint32_t minutes = (s % 3600) / 60;
    // seconds with exactly three decimals, formed from integers so no rounding can creep in
    std::uint32_t millis = (s % 60) * 1000 + t % 1000;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%u.%03u 秒", millis / 1000, millis % 1000);
    std::string text = seconds;
    if (minutes != 0) text = std::to_string(minutes) + " 分 " + text;
    if (hours != 0) text = std::to_string(hours) + " 時間 " + text;
    return text;
}

} // namespace cps
