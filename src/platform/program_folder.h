// Where ProgramFolder lives when the program runs from an installed prefix.
//
// In the build tree (and any copy of it) the executable's folder holds kolvane.HLP and is
// ProgramFolder, as on Windows. An installed binary lies in <prefix>/bin beside
// <prefix>/share/kolvane/kolvane.HLP, a folder the user usually cannot write and that should
// not hold anyone's sets anyway; its ProgramFolder is the user's data folder instead.
#pragma once

#include <string>

namespace kolvane::platform {

// The host folder that serves as ProgramFolder for an executable in `exeFolder` (KOLVANE_HOME
// aside, which the caller handles): `exeFolder` itself, unless the layout is an installed
// one; then $XDG_DATA_HOME/kolvane (an absolute XDG_DATA_HOME), else ~/.local/share/kolvane,
// created when missing and given a copy of the installed kolvane.HLP when it has none or an
// older one. Falls back to `exeFolder` when that folder cannot be made. With `create` false
// nothing is made or copied (commands that only read): the data folder is named even when it
// does not exist yet, and then holds nothing.
std::string ProgramHostFolder(const std::string& exeFolder, bool create = true);

}  // namespace kolvane::platform
