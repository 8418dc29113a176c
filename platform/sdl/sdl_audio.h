// The SDL_mixer backend of the audio mixer; falls back to the virtual mixer when no sound device opens.
#pragma once
#include <memory>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio.h"

namespace eng {

// Decodes effect files away from the game's frames (in the browser, the browser's own decoder, which
// works beside the page): asked for each effect as soon as its file is there, it has the samples ready
// before the first play, so no frame decodes a sound.
class sound_decoder {
public:
    virtual ~sound_decoder() = default;
    // Starts decoding the file into interleaved signed 16-bit samples at this rate and channel count;
    // false when it cannot (the mixer then decodes the file itself at its first play).
    virtual bool begin(const std::string& path, int rate, int channels) = 0;
    enum class state { decoding, ready, failed };
    virtual state state_of(const std::string& path) = 0;
    // The samples of a ready file, handed over once: the caller owns the malloc'ed bytes from then on.
    virtual std::pair<unsigned char*, std::size_t> take(const std::string& path) = 0;
};

// Opens the sound device and returns an SDL_mixer mixer over the catalogue. Every effect is a decoded
// chunk on its own channel (46 of them); the one music track streams from its file as it plays. Without a
// device it quietly returns the virtual mixer instead. With a decoder, effects are decoded ahead by it.
std::unique_ptr<audio_mixer> make_sdl_mixer(sound_catalogue catalogue,
                                            std::unique_ptr<sound_decoder> decoder = nullptr);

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
