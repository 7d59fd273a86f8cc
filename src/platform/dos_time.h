// Packed DOS date-times, the time stamps of the archive, and the file time routines around them.
//
//     bit  31 ........ 25 24 .. 21 20 .. 16 | 15 .. 11 10 ..... 5 4 ..... 0
//          year - 1980     month     day    |   hour    minute    second / 2
//          (0..127)        (1..12)   (1..31)|  (0..23)  (0..59)   (0..29)
//
// Example: 2003-05-17 14:30:42 is 0x2EB173D5. The stamps count local time, so packing goes
// through localtime_r and unpacking through mktime. Times outside 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58 get the nearest end of that range.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace cps {

constexpr std::uint32_t kDosTimeMin = 0x00210000; // 1980-01-01 00:00:00
constexpr std::uint32_t kDosTimeMax = 0xFF9FBF7D; // 2107-12-31 23:59:58
static_assert(kDosTimeMin == ((0u << 25) | (1u << 21) | (1u << 16)), "1980-01-01 00:00:00");
static_assert(kDosTimeMax ==
                  ((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u),
              "2107-12-31 23:59:58");

// The conversion errors, the date tested first.
extern const char* const kInvalidDateMessage; // "日付に変換できない値が渡されました"
extern const char* const kInvalidTimeMessage; // "時刻に変換できない値が渡されました"

struct TDosDateTime {
    int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

// Packs a broken-down local time, clamped to the representable range; odd seconds round down.
std::uint32_t PackDosDateTime(const TDosDateTime& t);
// A time_t as a packed local DOS date-time.
std::uint32_t UnixTimeToDosDateTime(std::time_t t);
// Unpacks without checking.
TDosDateTime UnpackDosDateTime(std::uint32_t packed);
// Unpacks and checks: raises EConvertError with kInvalidDateMessage when the date is no real
// calendar day, then with kInvalidTimeMessage when the time passes 23:59:59.
TDosDateTime DecodeDosDateTime(std::uint32_t packed);
// True when DecodeDosDateTime would not raise; `error` gets the message otherwise.
bool CheckDosDateTime(std::uint32_t packed, std::string& error);
// The local time as a time_t (mktime, daylight saving decided by the system).
std::time_t DosDateTimeToUnixTime(std::uint32_t packed);

// The packed last-write time of a file or folder (following symbolic links); false when the
// path cannot be examined.
bool GetFileDosDateTime(const std::string& path, std::uint32_t& packed);
// Sets the last-write time of a file or folder from a packed local date-time (checked as
// DecodeDosDateTime does, but reported as false); the access time is left as it is.
bool SetFileDosDateTime(const std::string& path, std::uint32_t packed);
// Sets one time stamp of a file or folder: which = 2 the last-access time, 4 the last-write
// time; 1 (the creation time) cannot be set on Linux and gives false; any other value changes
// nothing and gives true when the path exists. False for a packed value that is no date-time.
bool SetFileTimeStamp(const std::string& path, int which, std::uint32_t packed);
// The same on an open file or folder descriptor.
bool SetFdDosDateTime(int fd, std::uint32_t packed);

} // namespace cps
