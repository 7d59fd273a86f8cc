// How every front end prints a file or entry name: so that the terminal shows what is there and
// nothing in a name can act on the terminal or split a line.
//
// As GNU tar's escape quoting: valid UTF-8 text is kept (Japanese names stay readable); the
// control characters become C escapes (\a \b \t \n \v \f \r) or, like DEL and any byte that is no
// UTF-8, three octal digits after a backslash (ESC is \033, DEL \177, a stray 0xFF \377); a
// backslash is doubled, so that the escaped text is unambiguous.
#pragma once

#include <string>

namespace cps {
#pragma GCC visibility push(default) // the library's public interface

std::string EscapedName(const std::string& name);

#pragma GCC visibility pop
} // namespace cps
