/*
 * Converts whole strings between UTF-8 and code page 932 through one iconv loop, the two public
 * functions differing only in the encoding names they pass. The caller gets a result only when all
 * input was converted; on failure the output is left empty.
 */
#include "platform/cp932.h"

#include <cerrno>
#include <iconv.h>

namespace cps {

namespace {

bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Half-width katakana grow from one byte to three in UTF-8: 20 of them need 60 bytes against
    // the 56 reserved here, so the loop must be able to grow the buffer.
    std::string result(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = &result[done];
        size_t dstLeft = result.size() - done;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = result.size() - dstLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                result.resize(result.size() * 2);
                continue;
            }
            ok = false; // EILSEQ or EINVAL: unconvertible or cut-off input
            break;
        }
    }
    iconv_close(cd);
    if (ok) {
        result.resize(done);
        out.swap(result);
    }
    return ok;
}

} // namespace

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
    return Convert("CP932", "UTF-8", utf8, out);
}

bool Cp932ToUtf8(const std::string& cp932, std::string& out) {
    return Convert("UTF-8", "CP932", cp932, out);
}

} // namespace cps
