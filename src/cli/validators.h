// Checks of option values whose help annotation and refusal are in the user's language.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
} // namespace CLI

namespace cps::cli {

// RangeOf: a whole number in lo..hi (and a multiple of `step`); the refusal names the allowed
// values ("1536 is not allowed (allowed: 1024..65536, a multiple of 1024)").
CLI::Validator RangeOf(int lo, int hi, int step = 1);
// OneOf: one of `names`; the help shows them as {a,b,c} (which the bash completion offers).
CLI::Validator OneOf(const std::vector<std::string>& names);

// Makes every flag of `app` and of its commands and option groups refuse a value: the parser
// would take "--raw=3" as --raw and "--store=0" as no --store, in silence; now each is the usage
// error "--raw takes no value" (only "--raw=true", the parser's own spelling of the flag, stays
// the flag). Call once every command and option is added.
void RefuseFlagValues(CLI::App& app);

} // namespace cps::cli
