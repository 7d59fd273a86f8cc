// Packed DOS date-times on Linux: local time through localtime_r/mktime, file times through
// stat/utimensat/futimens.
#include "platform/dos_time.h"

#include "cps/errors.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace cps {

// Converts between Unix times and packed 32-bit local date-times, and reads and sets file stamps
// in that form. Reading goes from stat through localtime_r into PackDosDateTime. Setting first
// runs CheckDosDateTime, then goes through mktime to a timespec for the system call. The setters
// report a bad value as false and drop the message, while DecodeDosDateTime throws it.
const char* const kInvalidDateMessage = "日付に変換できない値が渡されました";
const char* const kInvalidTimeMessage = "時刻に変換できない値が渡されました";

namespace {

// The century rule matters within the packed range: 2000 is a leap year but 2100 is not, so
// 2100-02-29 is rejected.
bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Needs m in 1..12, since it indexes the table with m - 1.
int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The month is tested before DaysInMonth is called, which keeps a packed month of 0 or 13..15 from
// indexing outside its table.
bool ValidDate(const TDosDateTime& t) {
    return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month);
}

// Only upper bounds are tested, enough for unpacked fields, which are never negative but can reach
// hour 31, minute 63 and second 62.
bool ValidTime(const TDosDateTime& t) {
    return t.Hour <= 23 && t.Minute <= 59 && t.Second <= 59;
}

timespec ToTimespec(std::uint32_t packed) {
    timespec ts{};
    ts.tv_sec = DosDateTimeToUnixTime(packed);
    ts.tv_nsec = 0;
    return ts;
}

} // namespace

// Only the year is clamped; the other fields must already be in range, or their bits would spill
// into the neighbouring field. Second 43 is stored as 21 and reads back as 42.
std::uint32_t PackDosDateTime(const TDosDateTime& t) {
    if (t.Year < 1980) return kDosTimeMin;
    if (t.Year > 2107) return kDosTimeMax;
    return (static_cast<std::uint32_t>(t.Year - 1980) << 25) |
           (static_cast<std::uint32_t>(t.Month) << 21) | (static_cast<std::uint32_t>(t.Day) << 16) |
           (static_cast<std::uint32_t>(t.Hour) << 11) |
           (static_cast<std::uint32_t>(t.Minute) << 5) | static_cast<std::uint32_t>(t.Second / 2);
}

std::uint32_t UnixTimeToDosDateTime(std::time_t t) {
    std::tm tm{};
    // localtime_r fails when the year does not fit its field, so the sign of t tells which end of
    // the range is nearer.
    if (localtime_r(&t, &tm) == nullptr) return t < 0 ? kDosTimeMin : kDosTimeMax;
    TDosDateTime d;
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second keeps to the last even second
    return PackDosDateTime(d);
}

// For 0x2EB173D5 the top seven bits are 23, giving 2003, and the low five are 21, giving second
// 42.
TDosDateTime UnpackDosDateTime(std::uint32_t packed) {
    TDosDateTime t;
    t.Year = static_cast<int>(packed >> 25) + 1980;
    t.Month = static_cast<int>((packed >> 21) & 15);
    t.Day = static_cast<int>((packed >> 16) & 31);
    t.Hour = static_cast<int>((packed >> 11) & 31);
    t.Minute = static_cast<int>((packed >> 5) & 63);
    t.Second = static_cast<int>(packed & 31) * 2;
    return t;
}

bool CheckDosDateTime(std::uint32_t packed, std::string& error) {
    const TDosDateTime t = UnpackDosDateTime(packed);
    if (!ValidDate(t)) {
        error = kInvalidDateMessage;
        return false;
    }
    if (!ValidTime(t)) {
        error = kInvalidTimeMessage;
        return false;
    }
    return true;
}

TDosDateTime DecodeDosDateTime(std::uint32_t packed) {
    std::string error;
    if (!CheckDosDateTime(packed, error)) throw EConvertError(error);
    return UnpackDosDateTime(packed);
}

// Does not validate: mktime would normalize an impossible date into another day, so the setters
// here call CheckDosDateTime first.
std::time_t DosDateTimeToUnixTime(std::uint32_t packed) {
    const TDosDateTime t = UnpackDosDateTime(packed);
    std::tm tm{};
    tm.tm_year = t.Year - 1900;
    tm.tm_mon = t.Month - 1;
    tm.tm_mday = t.Day;
    tm.tm_hour = t.Hour;
    tm.tm_min = t.Minute;
    tm.tm_sec = t.Second;
    // A negative value makes mktime work out whether daylight saving applies; 0 would claim
    // standard time and shift summer stamps by an hour.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool GetFileDosDateTime(const std::string& path, std::uint32_t& packed) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    packed = UnixTimeToDosDateTime(st.st_mtime);
    return true;
}

bool SetFileDosDateTime(const std::string& path, std::uint32_t packed) {
    std::string error;
    if (!CheckDosDateTime(packed, error)) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT keeps the access time, and tv_sec is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = ToTimespec(packed);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFileTimeStamp(const std::string& path, int which, std::uint32_t packed) {
    std::string error;
    if (!CheckDosDateTime(packed, error)) return false;
    struct stat st {};
    // The existence test comes before `which` is looked at, so a missing path gives false even for
    // values that change nothing.
    if (stat(path.c_str(), &st) != 0) return false;
    if (which == 1) return false;
    if (which != 2 && which != 4) return true;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 0;
    times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
    // Slot 0 is the access time and slot 1 the write time; the other stays omitted.
    times[which == 2 ? 0 : 1] = ToTimespec(packed);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool SetFdDosDateTime(int fd, std::uint32_t packed) {
    std::string error;
    if (!CheckDosDateTime(packed, error)) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = ToTimespec(packed);
    return futimens(fd, times) == 0;
}

} // namespace cps
