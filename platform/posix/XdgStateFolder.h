#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The program's folder in the user's state folder, by the XDG base directory
// rule: $XDG_STATE_HOME/quorvel where that is an absolute path, else
// $HOME/.local/state/quorvel. An unset variable is passed as empty. Empty
// when neither names an absolute folder: a relative one would move with the
// working folder.
std::string XdgStateFolder(std::string_view xdgStateHome, std::string_view home);

// The program's folder in the user's runtime folder, where the state file
// goes when the state folder cannot be used: $XDG_RUNTIME_DIR/quorvel where
// that is an absolute path, else /run/user/UID/quorvel, the folder the
// login manager makes for the user (the variable is often lost under sudo
// or in a service). The runtime folder itself is never made here: only the
// login manager makes it as the user's alone.
std::string XdgRuntimeFolder(std::string_view xdgRuntimeDir, unsigned uid);

} // namespace quorvel
