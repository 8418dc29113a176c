// The SDL_mixer backend of the audio mixer; falls back to the virtual mixer when no sound device opens.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"

namespace eng {

// Opens the sound device and returns an SDL_mixer mixer over the catalogue. Every effect is a decoded
// chunk on its own channel (46 of them); the one music track streams from its file as it plays. Without a
// device it quietly returns the virtual mixer instead.
std::unique_ptr<audio_mixer> make_sdl_mixer(sound_catalogue catalogue);

// Where sound can go on this machine, as far as the drivers that would otherwise complain need to know.
struct audio_outputs {
    bool alsa = false;          // an ALSA playback device, or an ALSA configuration that may name one
    bool sndio_server = false;  // a sndio server to talk to
};
// The sound drivers worth trying, in SDL's order: never the file and silent ones, and none that would
// open a missing device through ALSA.
std::vector<std::string> audio_drivers_to_try(const std::vector<std::string>& compiled,
                                              const audio_outputs& here);
// What this machine offers.
audio_outputs audio_outputs_here();

}  // namespace eng
