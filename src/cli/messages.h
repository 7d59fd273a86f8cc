// The tool's one voice on standard error. Every message has the form
//
//     cps: FILE: what happened: the operating system's reason
//
// built from a whole template of the catalogue (Tr("%s: cannot open: %s")), so that a language
// may put the file name and the reason where its grammar wants them. Data errors of the library
// keep their exact text after the file name ("cps: x.enc: Data error .  Can not decode .").
//
// Three kinds, by how much the user asked to hear (-q, -v):
//   errors   always (a file that failed; the run ends with status 1)
//   notes    unless -q (something the user may want to know, nothing failed)
//   details  only with -v (the per-file summary)
#pragma once

#include <cstdint>
#include <string>

namespace cps::cli {

// -1 quiet (-q), 0 normal, 1 verbose (-v).
void SetVerbosity(int level);
int Verbosity();

// The name of a file as messages show it: "-" is standard input (or, for an output, standard
// output) in words.
std::string ShownName(const std::string& path, bool isOutput = false);
// The operating system's reason for the error number, in the locale's language.
std::string SystemReason(int error);

// A message about a file from a template with one %s, the file's shown name.
std::string AboutFile(const char* format, const std::string& path, bool isOutput = false);
// A message about a file: `format` (a template from Tr with two %s) filled with the file's shown
// name and `detail`.
std::string FileMessage(const char* format, const std::string& path, const std::string& detail,
                        bool isOutput = false);
// The same with the reason for `error` as the detail.
std::string SystemMessage(const char* format, const std::string& path, int error,
                          bool isOutput = false);
// A data error of the library about a file: its exact text after the file's name.
std::string DataErrorMessage(const std::string& path, const std::string& libraryText);

// RatioText (an encoded size as a percentage of a source size) as the terminal can show it:
// the "∞" of an empty source is "inf" where the locale's character set is not UTF-8 (the C
// locale's ASCII).
std::string ShownRatio(std::int64_t encoded, std::int64_t source);

// A time in milliseconds as the program's elapsed-time text in the locale's language: "1 h 2 min
// 3.456 s", and under Japanese exactly the program's own "1 時間 2 分 3.456 秒".
std::string ElapsedMessage(std::uint32_t milliseconds);

// Writes "cps: " + text + "\n" to standard error (errors always, notes unless quiet, details
// only when verbose).
void PrintError(const std::string& text);
void PrintNote(const std::string& text);
void PrintDetail(const std::string& text);

// A failure about a file (or the tool's own), its message complete (without the "cps: "):
// the file's run fails with status 1.
[[noreturn]] void RaiseFileError(const std::string& message);
[[noreturn]] void RaiseSystemError(const char* format, const std::string& path, int error,
                                   bool isOutput = false);
// "FILE: cannot create: reason" and "FILE: cannot write: reason", about an output.
[[noreturn]] void RaiseCreateError(const std::string& path, int error);
[[noreturn]] void RaiseWriteError(const std::string& path, int error);

} // namespace cps::cli
