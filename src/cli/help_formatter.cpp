// The tool's help layout (see help_formatter.h).
#include "cli/help_formatter.h"

#include "cli/display_width.h"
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

    // An option's or a command's line, padded by display width: "必須" (REQUIRED) and the
    // Japanese allowed values take two columns a character, and the descriptions stay in their
    // column. Otherwise the parser's own layout: a name as wide as the column or wider puts
    // the description on the next line, and each line of a description starts in the column.
    std::string make_option(const CLI::Option* option, bool isPositional) const override {
        return HelpLine(make_option_name(option, isPositional) + make_option_opts(option),
                        make_option_desc(option));
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        return HelpLine(sub->get_display_name(true), sub->get_description());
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

private:
    std::string HelpLine(const std::string& name, const std::string& description) const {
        const std::size_t width = get_column_width();
        std::string out = PadCell("  " + name, width);
        if (!description.empty()) {
            if (DisplayWidth("  " + name) >= width) out += "\n" + std::string(width, ' ');
            for (const char c : description) {
                out += c;
                if (c == '\n') out += std::string(width, ' ');
            }
        }
        return out + "\n";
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
