#include "platform/cp932.h"

#ifdef __EMSCRIPTEN__
// emscripten's C library converts no Japanese code page: the tables written from the host's
// iconv stand in (cp932_table.h).
#include "platform/cp932_table.h"

namespace cps {

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
    return Utf8ToCp932ByTable(utf8, out);
}

bool Cp932ToUtf8(const std::string& cp932, std::string& out) {
    return Cp932ToUtf8ByTable(cp932, out);
}

} // namespace cps
#else
#include <cerrno>
#include <iconv.h>

namespace cps {

namespace {

// One conversion descriptor per direction and thread, opened on first use: opening one costs
// far more than converting a file name, and an archive converts one per entry and part.
class TConverter {
public:
    TConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~TConverter() {
        if (Valid()) iconv_close(cd_);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The descriptor in its initial shift state.
    iconv_t Get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

bool Convert(TConverter& converter, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    if (!converter.Valid()) return false;
    iconv_t cd = converter.Get();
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
    if (ok) {
        result.resize(done);
        out.swap(result);
    }
    return ok;
}

} // namespace

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
    thread_local TConverter converter("CP932", "UTF-8");
    return Convert(converter, utf8, out);
}

bool Cp932ToUtf8(const std::string& cp932, std::string& out) {
    thread_local TConverter converter("UTF-8", "CP932");
    return Convert(converter, cp932, out);
}

} // namespace cps
#endif
