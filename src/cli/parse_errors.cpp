// Usage errors (see parse_errors.h).
#include "cli/parse_errors.h"

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/tool_errors.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace cps::cli {

namespace {

// The deepest selected (sub)command, and its path of names for the usage line.
const CLI::App* SelectedCommand(const CLI::App& app, std::string& path) {
    const CLI::App* current = &app;
    path = app.get_name();
    for (;;) {
        std::vector<CLI::App*> selected = current->get_subcommands();
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : selected) {
            if (!sub->get_name().empty()) next = sub; // skip option groups (nameless)
        }
        if (!next) return current;
        current = next;
        path += " " + current->get_name();
    }
}

// What remains of `text` after `prefix`, or nothing when it does not start so.
bool After(const std::string& text, const std::string& prefix, std::string& rest) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    rest = text.substr(prefix.size());
    return true;
}

bool Before(const std::string& text, const std::string& suffix, std::string& rest) {
    if (text.size() < suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    rest = text.substr(0, text.size() - suffix.size());
    return true;
}

} // namespace

// The argument parser words its refusals in English; those the tool's options can meet are
// said again from the catalogue, so that a usage error is in the user's language like every
// other message. (Refusals of the tool's own checks, RangeOf and OneOf, are already.)
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e) {
    const std::string what = e.what();
    std::string rest;
    // An option the command does not know is named first, before anything missing: "cps list
    // --bogus" is about --bogus, not about the FILE the parser then found missing.
    // (A value refused is still named as such.)
    std::string path;
    const CLI::App* command = SelectedCommand(app, path);
    if (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e)) {
        for (const std::string& word : command->remaining()) {
            // ("-f=1" leaves "-=1" once -f is taken: the option is "-=", not "-".)
            if (word.size() > 1 && word[0] == '-')
                return Format(Tr("unknown option %s"),
                              word.substr(0, std::max<std::size_t>(2, word.find('='))).c_str());
        }
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        if (After(what, "The following argument was not expected: ", rest))
            return Format(Tr("unexpected argument: %s"), rest.c_str());
        if (After(what, "The following arguments were not expected: ", rest))
            return Format(Tr("unexpected arguments: %s"), rest.c_str());
    } else if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        std::string options;
        if (what == "A subcommand is required") {
            // A word where the command's name belongs names none of its commands.
            const std::vector<std::string> left = command->remaining();
            if (!left.empty() && !left.front().empty() && left.front()[0] != '-')
                return Format(Tr("unknown command %s (the commands: %s)"), left.front().c_str(),
                              CommandList(*command).c_str());
            return Format(Tr("a command is required (the commands: %s)"),
                          CommandList(*command).c_str());
        }
        // "Exactly 1 option from [--initial,--optimized] is required" (and "... and 2 were
        // given"): an option group's choice.
        if (After(what, "Exactly 1 option from [", rest) && rest.find(']') != std::string::npos) {
            const std::size_t close = rest.find(']');
            std::string list;
            for (char c : rest.substr(0, close))
                list += c == ',' ? std::string(", ") : std::string(1, c);
            if (rest.compare(close, std::string::npos, "] is required") == 0)
                return Format(Tr("one of %s is required"), list.c_str());
            if (Before(rest, " were given", options))
                return Format(Tr("only one of %s may be given"), list.c_str());
        }
        if (Before(what, " is required", rest)) return Format(Tr("%s is required"), rest.c_str());
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // "raw was given a disallowed flag override": a long flag given "=VALUE".
        if (Before(what, " was given a disallowed flag override", rest))
            return Format(Tr("%s takes no value"), ("--" + rest).c_str());
        // "NAME: At Most 1 required but received 2": an option of one value given twice.
        const std::size_t most = what.find(": At Most 1 required but received ");
        if (most != std::string::npos)
            return Format(Tr("%s is given more than once; give it once"),
                          what.substr(0, most).c_str());
        // "NAME: 1 required TYPE missing": an option given last, without its value.
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos && what.find(" required ", colon) != std::string::npos &&
            Before(what, " missing", rest))
            return Format(Tr("%s needs a value"), what.substr(0, colon).c_str());
    } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
        std::string name;
        if (Before(what, ": too many inputs for a flag", name) ||
            Before(what, ": Should be true/false or a number", name))
            return Format(Tr("%s takes no value"), name.c_str());
        if (After(what, "Could not convert: ", rest)) {
            const std::size_t equals = rest.find(" = ");
            if (equals != std::string::npos)
                return Format(Tr("%s: %s is not allowed"), rest.substr(0, equals).c_str(),
                              rest.substr(equals + 3).c_str());
        }
    }
    return what;
}

int ReportUsage(const CLI::App& app, const std::string& message) {
    std::string path;
    const CLI::App* command = SelectedCommand(app, path);
    PrintError(message);
    auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command->get_formatter());
    if (formatter) std::cerr << formatter->make_usage(command, path);
    std::cerr << Format(Tr("Run '%s --help' for more information.\n"), path.c_str());
    return kExitUsage;
}

std::string CommandList(const CLI::App& app) {
    std::string list;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name().empty()) continue;
        list += (list.empty() ? "" : ", ") + sub->get_name();
    }
    return list;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!sub->get_name().empty() && sub->check_name(name)) return sub;
    }
    return nullptr;
}

} // namespace cps::cli
