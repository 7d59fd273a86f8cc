// Running the tool's commands (see tool_run.h).
#include "cli/tool_run.h"

#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/parse_errors.h"
#include "cli/tool_errors.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <new>

namespace cps::cli {

namespace {

int exitStatus = kExitOk;

std::string OutOfMemoryMessage(const std::string& path) {
    return path.empty() ? std::string(Tr("out of memory"))
                        : AboutFile(Tr("%s: out of memory"), path);
}

// The message of the exception being handled, about `path` (none: a failure of the run as a
// whole). Called only inside a catch block.
std::string CurrentFailure(const std::string& path) {
    try {
        throw;
    } catch (const TCommandError& e) {
        return e.what();
    } catch (const EOutOfMemory&) {
        return OutOfMemoryMessage(path);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryMessage(path);
    } catch (const Exception& e) {
        // The library's fixed messages, exactly as it words them.
        return path.empty() ? e.Message() : DataErrorMessage(path, e.Message());
    } catch (const std::exception& e) {
        return path.empty() ? std::string(e.what()) : DataErrorMessage(path, e.what());
    }
}

} // namespace

int RunForFile(const std::string& path, const std::function<void()>& work) {
    try {
        work();
        return kExitOk;
    } catch (const TUsageError&) {
        throw;
    } catch (...) {
        PrintError(CurrentFailure(path));
        return kExitFailure;
    }
}

void SetExitStatus(int status) {
    exitStatus = std::max(exitStatus, status);
}

std::string VersionText() {
    return std::string("cps ") + CPS_VERSION;
}

int RunApp(CLI::App& app, int argc, const char* const* argv) {
    try {
        if (argc > 1 && argv[1][0] != '-' && !FindCommand(app, argv[1])) {
            return ReportUsage(app, Format(Tr("unknown command %s (the commands: %s)"), argv[1],
                                           CommandList(app).c_str()));
        }
        app.parse(argc, argv);
        return exitStatus;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help and friends
        return ReportUsage(app, ParseErrorText(app, e));
    } catch (const TUsageError& e) {
        return ReportUsage(app, e.what());
    } catch (...) {
        PrintError(CurrentFailure(""));
    }
    return kExitFailure;
}

} // namespace cps::cli
