// The tool's help layout: option groups (a coder's options) appear as plain sections
// "huffman options:" like the other option lists, and the headings are in the user's language.
#pragma once

#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cps::cli {

// Sets the help layout on the application. Call before adding commands, which inherit it; and
// TranslateHeadings once every command and option is added.
void InstallHelpFormatter(CLI::App& app);
void TranslateHeadings(CLI::App& app);
// The heading of an option set's group of options ("lz77 options").
std::string OptionGroupName(const std::string& set);

} // namespace cps::cli
