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

} // namespace quorvel
