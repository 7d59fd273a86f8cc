/*
 * Combines CPUID feature bits from two leaves into one cached answer.
 */
#include "compress/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace cps {

bool HaveBmi2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool have = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const bool bmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
        // This query overwrites b and c, so bmi has to be computed before it.
        if (!__get_cpuid(0x80000001u, &a, &b, &c, &d)) return false;
        return bmi && (c & bit_LZCNT) != 0;
    }();
    return have;
#else
    return false;
#endif
}

} // namespace cps
