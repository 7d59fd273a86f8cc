// Checks of option values whose help annotation and refusal are in the user's language.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class Validator;
} // namespace CLI

namespace cps::cli {

// RangeOf: a whole number in lo..hi (and a multiple of `step`); the refusal names the allowed
// values ("1536 is not allowed (allowed: 1024..65536, a multiple of 1024)").
CLI::Validator RangeOf(int lo, int hi, int step = 1);
// OneOf: one of `names`; the help shows them as {a,b,c} (which the bash completion offers).
CLI::Validator OneOf(const std::vector<std::string>& names);

} // namespace cps::cli
