// Showing a folder in the desktop's file manager: xdg-open, started detached.
//
// The folder's name comes from file names (an archive's entries), so it is never given to a
// shell: xdg-open is found on PATH and gets the path as its one argument. The call returns at
// once; whether a file manager appeared is not examined, and without xdg-open nothing happens.
#pragma once

#include <string>

namespace cps {

void OpenFolder(const std::string& path);

} // namespace cps
