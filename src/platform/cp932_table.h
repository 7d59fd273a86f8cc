// Code page 932 by tables, for builds whose C library has no converter for it (WebAssembly:
// emscripten's iconv knows no Japanese code page). The tables are written at configure time
// from the host's glibc iconv "CP932" (cmake/cp932_table_gen.cpp), so these routines convert
// exactly as the native programs do: the same bytes for every character, the same choice
// where several codes decode to one character, and false for the same inputs. A test proves
// them equal to iconv on every character and on malformed input.
#pragma once

#include <string>

namespace cps {

// As Utf8ToCp932 and Cp932ToUtf8 (cp932.h).
bool Utf8ToCp932ByTable(const std::string& utf8, std::string& out);
bool Cp932ToUtf8ByTable(const std::string& cp932, std::string& out);

} // namespace cps
