// The exception hierarchy of the whole system. Every failure that reaches a user travels as one
// of these, carrying its exact message text (UTF-8 inside the program).
//
//   Exception            general failure (data errors of the coders, ...)
//   ├── ERangeError      an argument out of its range (list indexes, BitPosition, Digits)
//   ├── EFOpenError      a file that cannot be opened for reading
//   ├── EFCreateError    a file that cannot be created or written
//   ├── EConvertError    a value that forms no valid date or time
//   ├── EOutOfMemory     a stream that cannot grow
//   ├── EReadError       an open file whose reading failed (an I/O error)
//   └── EWriteError      a created file that could not be written completely
//
// A file error may also carry the file's name and the system's error number, so that a front
// end can word it in its own language with the system's reason.
#pragma once

#include <stdexcept>
#include <string>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }

    // The file a file error is about and the system's error number (empty and 0 when unknown).
    const std::string& FileName() const { return fileName_; }
    int SystemError() const { return systemError_; }
    void SetFile(const std::string& name, int error) {
        fileName_ = name;
        systemError_ = error;
    }

private:
    std::string fileName_;
    int systemError_ = 0;
};

class ERangeError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A stream that cannot grow because memory ran out ("メモリが足りません").
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("メモリが足りません") {}
};

// A file that was opened but could not be read (an I/O error).
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A file that was created but could not be written completely (disk full, I/O error).
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting into a std::string, for filling message templates.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%d is not within the valid range of %d..%d": the list index error.
[[noreturn]] void RaiseListIndexError(long long index, long long count);

// The file errors with their fixed texts ("ファイル %s は開けません", "ファイル %s
// を作成できません").
[[noreturn]] void RaiseFileOpenError(const std::string& path);
[[noreturn]] void RaiseFileCreateError(const std::string& path);
// The same carrying the system's error number, and the read and write errors ("ファイル %s
// を読み込めません (reason)", "ファイル %s に書き込めません (reason)").
[[noreturn]] void RaiseFileOpenError(const std::string& path, int error);
[[noreturn]] void RaiseFileReadError(const std::string& path, int error);
[[noreturn]] void RaiseFileWriteError(const std::string& path, int error);

#pragma GCC visibility pop
} // namespace cps
