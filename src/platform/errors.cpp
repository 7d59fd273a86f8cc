// Message templates of the platform's errors.
#include "cps/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cps {

// Formats error messages and throws them as typed exceptions, so no Raise function returns. Format
// measures the text, then writes it, and gives an empty string when the result is empty or
// formatting fails. Raisers that take an errno value also attach it and the path through SetFile.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring consumes the argument list, hence the copy; args stays fresh for the second pass.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (n > 0) {
        // One extra byte holds the terminator, which the assign below leaves out.
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return result;
}

// With index 5 and count 3 the text names the range 0..2; an empty list shows 0..-1.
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

// The text is the same as without an errno value; the cause travels only in the exception's file
// data.
void RaiseFileOpenError(const std::string& path, int error) {
    EFOpenError e(Format("ファイル %s は開けません", path.c_str()));
    e.SetFile(path, error);
    throw e;
}

void RaiseFileReadError(const std::string& path, int error) {
    EReadError e(Format("ファイル %s を読み込めません (%s)", path.c_str(), std::strerror(error)));
    e.SetFile(path, error);
    throw e;
}

void RaiseFileWriteError(const std::string& path, int error) {
    EWriteError e(Format("ファイル %s に書き込めません (%s)", path.c_str(), std::strerror(error)));
    e.SetFile(path, error);
    throw e;
}

} // namespace cps
