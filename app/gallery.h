// The contact sheets of the built assets: every picture with every frame numbered, and the sound list.
#pragma once
#include <string>

// Writes OUT/NAME.png for every sprite of the asset folder, drawn through the game's own sprite and
// text drawing on a software surface, and OUT/sounds.txt with every sound's decoded length and peak;
// the exit code (0 when every picture and sound was drawn or decoded).
int run_gallery(const std::string& asset_dir, const std::string& out_dir);
