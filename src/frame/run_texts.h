// The display routines every round trip shares: the compression ratio text and the five-byte cut
// of a time text. Both are free of any window and are used by the window, cps and the archive
// demonstration alike.
#pragma once

#include <cstdint>
#include <string>

namespace cps {

// The encoded size as a percentage of the source size with one decimal, rounded half up on the
// second decimal: RatioText(1234, 10000) = "12.3", RatioText(2, 3) = "66.7". A source of 0
// gives "100.0" for an encoded size of 0 and "∞" otherwise.
std::string RatioText(std::int64_t encoded, std::int64_t source);

// The first five bytes of a time text in code page 932, returned as UTF-8: "1.234 秒" gives
// "1.234", "3 分 1.234 秒" gives "3 分 ", "10 時間 0.000 秒" gives "10 時".
//
// For times of 1 to 9 hours, or of 100 hours and more, the fifth byte is the first half of a
// double-byte character; that half character is dropped, so the result is then 4 bytes of code
// page 932 ("1 時", "100 "). A text that code page 932 cannot write is cut after its last whole
// character within the first five bytes of its UTF-8 form.
std::string FirstFiveBytes(const std::string& utf8TimeText);

} // namespace cps
