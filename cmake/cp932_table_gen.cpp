// Writes the code page 932 tables of src/platform/cp932_table.cpp from the host's glibc iconv
// ("CP932"), so that a build without that converter (WebAssembly: emscripten's C library has
// none for Japanese) converts exactly as the native programs do. Run at configure time by
// cmake/Cp932Table.cmake; the output is C++ text:
//
//   kCp932Single[256]            byte -> code point, 0xFFFF where the byte is no character
//                                alone (lead bytes, unmapped bytes)
//   kCp932Double[60 * 188]       (lead, trail) -> code point, 0xFFFF where unmapped; leads
//                                0x81-0x9F, 0xE0-0xFC, trails 0x40-0x7E, 0x80-0xFC in order
//   kCp932Encode[][2]            code point -> code (one or two bytes as a number), sorted by
//                                code point: where several codes decode to one character,
//                                the one iconv writes
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Convert(iconv_t cd, const std::string& in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
        return false;
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    out.assign(buffer, dst);
    return true;
}

std::string Utf8(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The code point of one UTF-8 character of the BMP, or 0xFFFF.
std::uint32_t CodePoint(const std::string& s) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    if (s.size() == 3) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 0xFFFF;
}

bool IsLead(int b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace

int main() {
    iconv_t toUtf8 = iconv_open("UTF-8", "CP932");
    iconv_t toCp932 = iconv_open("CP932", "UTF-8");
    if (toUtf8 == reinterpret_cast<iconv_t>(-1) || toCp932 == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "cp932_table_gen: iconv has no CP932\n");
        return 1;
    }
    std::string out;
    std::printf("// Generated from iconv's CP932 by cmake/cp932_table_gen.cpp; do not edit.\n");
    std::printf("const std::uint16_t kCp932Single[256] = {");
    for (int b = 0; b < 256; ++b) {
        std::uint32_t c = 0xFFFF;
        if (!IsLead(b) && Convert(toUtf8, std::string(1, static_cast<char>(b)), out))
            c = CodePoint(out);
        std::printf("%s0x%04X,", b % 12 == 0 ? "\n    " : " ", static_cast<unsigned>(c));
    }
    std::printf("\n};\nconst std::uint16_t kCp932Double[60 * 188] = {");
    int n = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLead(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            std::uint32_t c = 0xFFFF;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            if (Convert(toUtf8, code, out)) c = CodePoint(out);
            std::printf("%s0x%04X,", n++ % 12 == 0 ? "\n    " : " ", static_cast<unsigned>(c));
        }
    }
    std::printf("\n};\nconst std::uint16_t kCp932Encode[][2] = {");
    n = 0;
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (!Convert(toCp932, Utf8(c), out) || out.empty() || out.size() > 2) continue;
        unsigned code = static_cast<std::uint8_t>(out[0]);
        if (out.size() == 2) code = code << 8 | static_cast<std::uint8_t>(out[1]);
        std::printf("%s{0x%04X, 0x%04X},", n++ % 6 == 0 ? "\n    " : " ", static_cast<unsigned>(c),
                    code);
    }
    std::printf("\n};\n");
    iconv_close(toUtf8);
    iconv_close(toCp932);
    return std::ferror(stdout) ? 1 : 0;
}
