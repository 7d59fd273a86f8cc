// The exit statuses of the cps tool and the two kinds of failure its commands raise.
#pragma once

#include <stdexcept>

namespace cps::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // a data error, a file error, memory exhausted
constexpr int kExitUsage = 2;   // wrong arguments; a usage text is printed

// Wrong usage detected after parsing (a missing output name, an option the coder does not
// read...): reported with the command's usage line, exit status 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure about a file or of the tool's own (an output that exists, output equal to input, a
// file that cannot be opened), its message complete without the leading "cps: ": exit status 1.
class TCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace cps::cli
