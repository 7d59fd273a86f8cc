// Message templates of the platform's errors.
#include "cps/errors.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace cps {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return result;
}

void RaiseListIndexError(long long index, long long count) {
    throw ERangeError(
        Format("%lld is not within the valid range of %d..%lld", index, 0, count - 1));
}

void RaiseFileOpenError(const std::string& path) {
    throw EFOpenError(Format("ファイル %s は開けません", path.c_str()));
}

void RaiseFileCreateError(const std::string& path) {
    throw EFCreateError(Format("ファイル %s を作成できません", path.c_str()));
}

} // namespace cps
