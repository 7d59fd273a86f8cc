// The tool's messages on standard error (see messages.h).
#include "cli/messages.h"

#include "cli/cli_common.h"
#include "cli/i18n.h"
#include "cps/errors.h"

#include <cstring>
#include <iostream>

namespace cps::cli {

namespace {

int verbosity = 0;

void Print(const std::string& text) {
    std::cerr << "cps: " << text << '\n' << std::flush;
}

} // namespace

void SetVerbosity(int level) {
    verbosity = level;
}

int Verbosity() {
    return verbosity;
}

std::string ShownName(const std::string& path, bool isOutput) {
    if (path != kStdName) return path;
    return isOutput ? Tr("(standard output)") : Tr("(standard input)");
}

std::string SystemReason(int error) {
    char buffer[256];
    // GNU strerror_r: returns the text, which need not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string FileMessage(const char* format, const std::string& path, const std::string& detail,
                        bool isOutput) {
    return Format(format, ShownName(path, isOutput).c_str(), detail.c_str());
}

std::string AboutFile(const char* format, const std::string& path, bool isOutput) {
    return Format(format, ShownName(path, isOutput).c_str());
}

std::string SystemMessage(const char* format, const std::string& path, int error, bool isOutput) {
    return FileMessage(format, path, SystemReason(error), isOutput);
}

std::string DataErrorMessage(const std::string& path, const std::string& libraryText) {
    return ShownName(path) + ": " + libraryText;
}

void PrintError(const std::string& text) {
    Print(text);
}

void PrintNote(const std::string& text) {
    if (verbosity >= 0) Print(text);
}

void PrintDetail(const std::string& text) {
    if (verbosity > 0) Print(text);
}

void RaiseFileError(const std::string& message) {
    throw TCommandError(message);
}

void RaiseSystemError(const char* format, const std::string& path, int error, bool isOutput) {
    throw TCommandError(SystemMessage(format, path, error, isOutput));
}

} // namespace cps::cli
