// The tool's messages on standard error (see messages.h).
#include "cli/messages.h"

#include "cli/cli_common.h"
#include "cli/i18n.h"
#include "cps/errors.h"
#include "cps/name_escape.h"
#include "frame/run_texts.h"

#include <cstring>
#include <iostream>
#include <langinfo.h>

namespace cps::cli {

namespace {

// Below 0 hides notes, 0 shows them, and above 0 adds details. Errors are printed at any value.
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
    if (path != kStdName) return EscapedName(path);
    return isOutput ? Tr("(standard output)") : Tr("(standard input)");
}

// The infinity sign is kept only where the locale's character set is UTF-8. The answer depends on
// the current locale, so InitLocale has to run first; in the C locale the text is "inf".
std::string ShownRatio(std::int64_t encoded, std::int64_t source) {
    const std::string ratio = RatioText(encoded, source);
    if (ratio == "∞" && std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) return "inf";
    return ratio;
}

std::string SystemReason(int error) {
    char buffer[256];
    // GNU strerror_r: returns the text, which need not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

// `format` takes two %s, the shown name first and the detail second, and a translation must keep
// both.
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

// The library's text is appended, not used as a format, so a percent sign in it is harmless.
std::string DataErrorMessage(const std::string& path, const std::string& libraryText) {
    return ShownName(path) + ": " + libraryText;
}

std::string ElapsedMessage(std::uint32_t t) {
    // The parts as the program's own text has them: hours and minutes only when not 0.
    const std::uint32_t s = t / 1000;
    const unsigned hours = s / 3600;
    const unsigned minutes = (s % 3600) / 60;
    const std::uint32_t millis = (s % 60) * 1000 + t % 1000;
    // The padding to three digits matters: 5042 must become "5.042", not "5.42".
    const std::string seconds = Format("%u.%03u", millis / 1000, millis % 1000);
    if (hours != 0 && minutes != 0)
        return Format(Tr("%u h %u min %s s"), hours, minutes, seconds.c_str());
    if (hours != 0) return Format(Tr("%u h %s s"), hours, seconds.c_str());
    if (minutes != 0) return Format(Tr("%u min %s s"), minutes, seconds.c_str());
    return Format(Tr("%s s"), seconds.c_str());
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

// Never returns. `error` is an errno value the caller has saved or just received, and `isOutput`
// decides whether kStdName is shown as standard output or standard input.
void RaiseSystemError(const char* format, const std::string& path, int error, bool isOutput) {
    throw TCommandError(SystemMessage(format, path, error, isOutput));
}

// The final `true` names the path as an output, so kStdName appears as "(standard output)".
void RaiseCreateError(const std::string& path, int error) {
    RaiseSystemError(Tr("%s: cannot create: %s"), path, error, true);
}

void RaiseWriteError(const std::string& path, int error) {
    RaiseSystemError(Tr("%s: cannot write: %s"), path, error, true);
}

} // namespace cps::cli
