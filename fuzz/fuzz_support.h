// What every fuzz target shares: a hard check that aborts (so libFuzzer and the replay binary
// both report it as a crash), the decoders' exception contract, a reader that draws coder
// parameters from the first input bytes, and stream fill/compare helpers.
//
// The contract each target enforces on the code under test:
//   * a failure is a cps::Exception (or derived) with one of the expected messages; any other
//     exception type escaping a coder is a fault, reported with its type and text;
//   * a successful call returns the size of the stream it filled;
//   * no crash, leak, out-of-bounds access or undefined behaviour (the sanitizers see those);
//   * no allocation out of proportion to the input (libFuzzer's -malloc_limit_mb sees those).
#pragma once

#include "cps/bit_stream.h"
#include "cps/common.h"
#include "cps/errors.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

namespace cps::fuzz {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) ::cps::fuzz::CheckFailed(#cond, __FILE__, __LINE__);                          \
    } while (0)

// The outcome of one call under the exception contract.
struct TOutcome {
    bool Ok = true;
    std::string Message; // the cps::Exception's message when !Ok
};

inline bool operator==(const TOutcome& a, const TOutcome& b) {
    return a.Ok == b.Ok && a.Message == b.Message;
}

// Runs `f`. A cps::Exception becomes a failed outcome; any other exception is a fault of the
// code under test and aborts with its type and message.
template <class F> TOutcome Attempt(F&& f) {
    TOutcome outcome;
    try {
        f();
    } catch (const cps::Exception& e) {
        outcome.Ok = false;
        outcome.Message = e.what();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz check failed: exception of type %s escaped: %s\n",
                     typeid(e).name(), e.what());
        std::fflush(stderr);
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "fuzz check failed: an exception of unknown type escaped\n");
        std::fflush(stderr);
        std::abort();
    }
    return outcome;
}

// A failed outcome must carry one of the listed messages.
inline void CheckMessage(const TOutcome& outcome, std::initializer_list<const char*> allowed) {
    if (outcome.Ok) return;
    for (const char* m : allowed)
        if (outcome.Message == m) return;
    std::fprintf(stderr, "fuzz check failed: unexpected error message \"%s\"\n",
                 outcome.Message.c_str());
    std::fflush(stderr);
    std::abort();
}

// Parameters drawn from the front of the input; an exhausted input yields zeros, so every
// input, even an empty one, is a valid case.
class TParamReader {
public:
    TParamReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t Byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
    std::uint32_t Word() { return Byte() | Byte() << 8; }
    bool Flag() { return (Byte() & 1u) != 0; }
    // A value in lo..hi, spread evenly over a 16-bit draw.
    std::int32_t Range(std::int32_t lo, std::int32_t hi) {
        const std::uint32_t span = static_cast<std::uint32_t>(hi - lo) + 1u;
        return lo + static_cast<std::int32_t>(Word() % span);
    }
    // The input left after the parameters.
    const std::uint8_t* Rest() const { return data_ + pos_; }
    std::size_t RestSize() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

inline void FillStream(TMemoryStream& stream, const std::uint8_t* data, std::size_t size) {
    stream.Clear();
    if (size > 0) stream.Write(data, static_cast<std::int64_t>(size));
    stream.SetPosition(0);
}

inline std::vector<std::uint8_t> StreamBytes(const TMemoryStream& stream) {
    const std::uint8_t* p = stream.Memory();
    return p == nullptr ? std::vector<std::uint8_t>{}
                        : std::vector<std::uint8_t>(p, p + stream.Size());
}

inline bool SameBytes(const TMemoryStream& stream, const std::uint8_t* data, std::size_t size) {
    if (stream.Size() != static_cast<std::int64_t>(size)) return false;
    return size == 0 || std::memcmp(stream.Memory(), data, size) == 0;
}

inline bool SameBytes(const TMemoryStream& a, const TMemoryStream& b) {
    return SameBytes(a, b.Memory(), static_cast<std::size_t>(b.Size()));
}

// The decode limit of a coder (THuffman, TSlideDic, TCompress), given what an unlimited
// Decode of the same input did: with the limit at the bytes it gave, the same outcome and
// bytes; after a success, with one byte less, "Can not decode" and at most that many bytes,
// the first of the same. The coder is left without a limit.
template <class Coder>
void CheckDecodeLimit(Coder& coder, const std::uint8_t* data, std::size_t size,
                      const TOutcome& unlimited, const std::vector<std::uint8_t>& out) {
    const auto n = static_cast<std::int64_t>(out.size());
    auto limited = [&](std::int64_t limit, TOutcome& outcome) {
        coder.SetDecodeLimit(limit);
        FillStream(coder.InStream(), data, size);
        outcome = Attempt([&] { coder.Decode(); });
        coder.SetDecodeLimit(kNoDecodeLimit);
        return StreamBytes(coder.OutStream());
    };
    TOutcome exact;
    FUZZ_CHECK(limited(n, exact) == out);
    FUZZ_CHECK(exact == unlimited);
    if (!unlimited.Ok || n == 0) return;
    TOutcome cut;
    const std::vector<std::uint8_t> part = limited(n - 1, cut);
    FUZZ_CHECK(!cut.Ok && cut.Message == kCanNotDecode);
    FUZZ_CHECK(static_cast<std::int64_t>(part.size()) <= n - 1);
    FUZZ_CHECK(std::equal(part.begin(), part.end(), out.begin()));
}

} // namespace cps::fuzz
