// Whether this test binary is built with AddressSanitizer, and by how much the long sweeps and
// the large inputs shrink then: the same kinds of cases, fewer of them or smaller, so that the
// sanitizer build (several times slower) finishes in a comparable time. One scale for every
// test; a test divides its counts and sizes by it.
#pragma once

namespace cps::testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kSanitizerScale = kAddressSanitizer ? 4 : 1;

} // namespace cps::testing
