// The keys of RXK Studio as `rxk-studio --help` lists them: every menu
// command with its shortcut, then the view's own keys.
#pragma once

#include <string>

namespace rxk::studio {

// Lines of "  KEYS  what they do", under the headings "Menu keys:" and
// "Keys of the view:", each line ending in a newline.
std::string studioKeysHelp();

}  // namespace rxk::studio
