// Checks of option values (see validators.h).
#include "cli/validators.h"

#include "cli/i18n.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>

namespace cps::cli {

// `step` must not be zero, since the check divides by it. Multiples count from zero, not from
// `lo`: RangeOf(1, 10, 4) accepts 4 and 8 but not 5.
CLI::Validator RangeOf(int lo, int hi, int step) {
    const std::string allowed =
        step > 1 ? Format(Tr("%d..%d, a multiple of %d"), lo, hi, step) : Format("%d..%d", lo, hi);
    return CLI::Validator(
        [lo, hi, step, allowed](std::string& text) -> std::string {
            std::size_t used = 0;
            long value = 0;
            try {
                value = std::stol(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // std::stol stops at the first character that is no digit, so "12k" gives used 2
            // against a size of 3 and is refused.
            if (used == 0 || used != text.size() || value < lo || value > hi || value % step != 0)
                return Format(Tr("%s is not allowed (allowed: %s)"), text.c_str(), allowed.c_str());
            return std::string();
        },
        allowed);
}

// The lambda holds copies of the names and the list because it runs at parse time, after this call
// has returned. The match is exact, case included.
CLI::Validator OneOf(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    const std::string shown = "{" + list + "}";
    return CLI::Validator(
        [names, shown](std::string& text) -> std::string {
            if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
            return Format(Tr("%s is not allowed (allowed: %s)"), text.c_str(), shown.c_str());
        },
        shown);
}

void RefuseFlagValues(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) option->disable_flag_override();
    // The filter that accepts everything is needed: without one, get_subcommands gives only the
    // commands already parsed, and none are at this point.
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        RefuseFlagValues(*sub);
}

} // namespace cps::cli
