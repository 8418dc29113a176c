// Where the program finds its own files: the share folder of an installed or unpacked package beside it
// (<program dir>/../share/kelvaro), else the build and source folders it was built in; and the player's
// configuration folder.
#pragma once
#include <string>

namespace eng {

// The folder that holds the running program ("." when the system does not say).
std::string program_dir();

// <program dir>/../share/kelvaro when it holds an installed game (assets/sprites.json), else "".
std::string installed_share_dir();

// The built assets: $KELVARO_ASSETS, the installed share folder's assets/, <program dir>/../assets (a
// build folder), else the build's own asset folder.
std::string game_assets_dir();

// The installed settings: the share folder's settings.ini, else config/settings.ini in the working
// folder or in a folder above the program (the sources beside a build), else the sources' own.
std::string game_settings_file();

// The player's settings over the installed ones: $XDG_CONFIG_HOME/kelvaro/settings.ini, else
// ~/.config/kelvaro/settings.ini; "" when neither variable is set.
std::string user_settings_file();

}  // namespace eng
