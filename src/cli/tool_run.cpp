// Running the tool's commands (see tool_run.h).
#include "cli/tool_run.h"

#include "cli/file_names.h"
#include "cli/i18n.h"
#include "cli/messages.h"
#include "cli/parse_errors.h"
#include "cli/tool_errors.h"
#include "cps/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

namespace cps::cli {

namespace {

int exitStatus = kExitOk;
bool standardOutputFailed = false;

std::string OutOfMemoryMessage(const std::string& path) {
    return path.empty() ? std::string(Tr("out of memory"))
                        : AboutFile(Tr("%s: out of memory"), path);
}

// The tool's template for a library file error, by its kind (null for any other error).
const char* FileErrorTemplate(const Exception& e) {
    if (dynamic_cast<const EWriteError*>(&e)) return Tr("%s: cannot write: %s");
    if (dynamic_cast<const EReadError*>(&e)) return Tr("%s: cannot read: %s");
    if (dynamic_cast<const EFCreateError*>(&e)) return Tr("%s: cannot create: %s");
    if (dynamic_cast<const EFOpenError*>(&e)) return Tr("%s: cannot open: %s");
    return nullptr;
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
        // A file error that knows its file and the system's reason is said in the tool's own
        // words, in the locale's language: "FILE: cannot write: No space left on device".
        if (const char* what = FileErrorTemplate(e); what != nullptr && e.SystemError() != 0)
            return SystemMessage(what, e.FileName(), e.SystemError(),
                                 dynamic_cast<const EWriteError*>(&e) != nullptr ||
                                     dynamic_cast<const EFCreateError*>(&e) != nullptr);
        // The library's fixed messages, exactly as it words them.
        return path.empty() ? e.Message() : DataErrorMessage(path, e.Message());
    } catch (const std::exception& e) {
        return path.empty() ? std::string(e.what()) : DataErrorMessage(path, e.what());
    }
}

// Parses and runs; the status of the command, or of its failure.
int RunCommand(CLI::App& app, int argc, const char* const* argv) {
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

bool FlushStandardOutput() {
    if (standardOutputFailed) return false;
    // A write that failed earlier (std::endl flushes at once) left its reason in errno, and
    // nothing between it and here writes again.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    standardOutputFailed = true;
    PrintError(SystemMessage(Tr("%s: cannot write: %s"), kStdName, errno != 0 ? errno : EIO, true));
    SetExitStatus(kExitFailure);
    return false;
}

int RunApp(CLI::App& app, int argc, const char* const* argv) {
    const int status = RunCommand(app, argc, argv);
    FlushStandardOutput();
    return std::max(status, exitStatus);
}

} // namespace cps::cli
