// Usage errors: the argument parser's refusals said again in the tool's own words, in the
// user's language, with the command's usage line.
#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace cps::cli {

// The message for a refusal of the argument parser.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e);
// Prints `message` as an error with the usage line of the command selected in `app` and a
// pointer to its --help; returns kExitUsage.
int ReportUsage(const CLI::App& app, const std::string& message);

// The commands of `app` by name ("encode, decode, ..."), for "unknown command".
std::string CommandList(const CLI::App& app);

// The command of `app` called `name`, or null.
const CLI::App* FindCommand(const CLI::App& app, const std::string& name);

} // namespace cps::cli
