// The SDL_mixer backend of the audio mixer; falls back to the virtual mixer when no sound device opens.
#pragma once
#include <memory>

#include "engine/audio.h"

namespace eng {

// Opens the sound device and returns an SDL_mixer mixer over the catalogue. Every sound, music too, is a
// decoded chunk on its own channel: music plays on two reserved channels, so effects never take them,
// and effects share 46 more. Without a device it quietly returns the virtual mixer instead.
std::unique_ptr<audio_mixer> make_sdl_mixer(sound_catalogue catalogue);

}  // namespace eng
