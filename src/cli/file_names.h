// The naming rules of the cps tool: standard input and output, the names an output gets when
// none is given, and the system folders where the tool never makes up a name.
#pragma once

#include <string>

namespace cps::cli {

// "-" names standard input or standard output.
constexpr const char* kStdName = "-";
constexpr const char* kEncodedExtension = ".enc";

// The folder of `path` ("." for a bare name, "/" at the root) and its last component.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The default output names: "INPUT.enc" for encoding; for decoding the input's name less its
// ".enc" (TCommandError, saying which, for a name without it or one that is ".enc" and nothing
// more).
std::string DefaultEncodedName(const std::string& input);
std::string DefaultDecodedName(const std::string& input);
// True when the file name (not its folder) ends in ".enc" (".enc" itself included), and when
// it ends so and has something before it.
bool EndsInEncodedExtension(const std::string& path);
bool HasEncodedExtension(const std::string& path);
// Refuses (TCommandError) an output name the tool made up itself whose folder is a system
// folder (/dev, /proc, /sys and below; /dev/shm is an ordinary file system): `cps encode
// /dev/stdin` must not create /dev/stdin.enc.
void RefuseSystemFolder(const std::string& derivedOutput);
// The real folder of `path` when it is such a system folder, else "".
std::string SystemFolderOf(const std::string& path);

} // namespace cps::cli
