// The tool's help layout (see help_formatter.h).
#include "cli/help_formatter.h"

#include "cli/i18n.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace cps::cli {

namespace {

class THelpFormatter : public CLI::Formatter {
public:
    THelpFormatter() {
        label("Usage", Tr("Usage"));
        label("Positionals", Tr("Positionals"));
        label("REQUIRED", Tr("REQUIRED"));
    }

    std::string make_expanded(const CLI::App* sub) const override {
        if (!sub->get_name().empty()) return CLI::Formatter::make_expanded(sub);
        std::string out = "\n" + sub->get_group() + ":\n";
        if (!sub->get_description().empty()) out += "  " + sub->get_description() + "\n";
        for (const CLI::Option* option : sub->get_options()) {
            if (option == sub->get_help_ptr() || option->get_group().empty()) continue;
            out += make_option(option, false);
        }
        return out;
    }
};

} // namespace

void InstallHelpFormatter(CLI::App& app) {
    app.formatter(std::make_shared<THelpFormatter>());
}

void TranslateHeadings(CLI::App& app) {
    // The parser's default headings, which every option and command carries from its creation.
    for (CLI::Option* option : app.get_options()) {
        if (option->get_group() == "Options") option->group(Tr("Options"));
    }
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_name().empty() && sub->get_group() == "Subcommands")
            sub->group(Tr("Subcommands"));
        TranslateHeadings(*sub);
    }
}

std::string OptionGroupName(const std::string& set) {
    return Format(Tr("%s options"), set.c_str());
}

} // namespace cps::cli
