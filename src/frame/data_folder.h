// Where the demonstration's Data folder lies: the samples it archives and the folder the coder
// commands write their NAME.enc and NAME.dec into. One rule for the window and `cps demo`:
//
//   <exe dir>/Data exists and is writable     that folder (the build tree: the build puts the
//                                             samples beside the executables)
//   <exe dir>/Data exists, not writable, or   the user's data folder, $XDG_DATA_HOME/cps/Data
//   <exe dir>/../share/cps/Data exists        (default ~/.local/share/cps/Data), created on
//   (or PREFIX/share/cps/Data of the build's  first use and filled with a copy of the installed
//   install prefix, for a copied program)     samples
//   neither                                   <exe dir>/Data, missing: the commands then fail
//                                             to create their files, as they always did
#pragma once

#include <string>

namespace cps {

// The Data folder for the executable at `exePath`, without a trailing "/". Creates and fills
// the user's data folder when that is the one and it does not exist yet; one that exists but
// was never filled whole (a copy cut short, or left empty) gets the samples it lacks, and is
// then marked filled (".Data.filled" beside it), so samples the user removed later stay away.
std::string FindDataFolder(const std::string& exePath);

// The user's data folder ($XDG_DATA_HOME/cps/Data, or ~/.local/share/cps/Data when
// XDG_DATA_HOME is unset or not absolute); empty when neither that nor HOME is set.
std::string UserDataFolder();

} // namespace cps
