// SDL_mixer behind the audio mixer: effects are chunks loaded on first play (or decoded ahead, beside the
// game, by a decoder such as the browser's), one channel per play; the one music track streams from its file; volumes are pushed to what plays whenever a name's volume moves.
#include "platform/sdl/sdl_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

namespace eng {

namespace {

constexpr int music_channels = 2;   // channels 0 and 1, group 2, kept free of effects
constexpr int music_group = 2;
constexpr int effect_channels = 46; // the rest, group 1
constexpr int effect_group = 1;

class sdl_mixer : public audio_mixer {
public:
    sdl_mixer(sound_catalogue catalogue, std::unique_ptr<sound_decoder> decoder)
        : catalogue_(std::move(catalogue)), decoder_(std::move(decoder)) {
        Mix_AllocateChannels(music_channels + effect_channels);
        Mix_ReserveChannels(music_channels);
        Mix_GroupChannels(0, music_channels - 1, music_group);
        Mix_GroupChannels(music_channels, music_channels + effect_channels - 1, effect_group);
        channel_name_.resize(music_channels + effect_channels);
        held_.resize(music_channels + effect_channels, false);
        int rate = 0, channels = 0;
        Uint16 format = 0;
        // The decoder makes 16-bit samples; a mixer in another format decodes its effects itself.
        if (decoder_ && Mix_QuerySpec(&rate, &format, &channels) && format == AUDIO_S16SYS) {
            rate_ = rate;
            channels_ = channels;
            for (const auto& [name, info] : catalogue_.sounds)
                if (!info.music) ahead_.push_back(name);
        } else {
            decoder_.reset();
        }
    }

    ~sdl_mixer() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        for (auto& [name, chunk] : chunks_)
            if (chunk) Mix_FreeChunk(chunk);
        for (auto& [name, music] : musics_) Mix_FreeMusic(music);
        for (unsigned char* samples : decoded_) std::free(samples);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void play(const std::string& name, bool loop) override {
        const sound_info* info = catalogue_.find(name);
        plays_.push_back({name, loop, volumes_.get(name), frame_, info == nullptr});
        if (!info) {
            report_missing_sound(name);
            return;
        }
        if (info->music) {
            play_music(name, *info, loop);
            return;
        }
        Mix_Chunk* chunk = chunk_of(name, *info);
        if (!chunk) return;
        const int channel = free_channel(info->music);
        if (channel < 0) return;
        Mix_HaltChannel(channel);
        // Every play sets its channel's volume first, so an earlier fade on that channel never carries over.
        Mix_Volume(channel, to_mix(volumes_.get(name)));
        if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) return;
        channel_name_[channel] = name;
        held_[channel] = false;
        if (paused_) Mix_Pause(channel);
    }

    bool is_playing(const std::string& name) override {
        if (name == music_name_ && Mix_PlayingMusic()) return true;
        for (int ch = 0; ch < channel_count(); ++ch)
            if (channel_name_[ch] == name && Mix_Playing(ch)) return true;
        return false;
    }

    void stop(const std::string& name) override {
        if (name == music_name_ && Mix_PlayingMusic()) Mix_HaltMusic();
        for (int ch = 0; ch < channel_count(); ++ch)
            if (channel_name_[ch] == name && Mix_Playing(ch)) Mix_HaltChannel(ch);
    }

    void set_volume(const std::string& name, double volume, int fade_ms) override {
        volumes_.set(name, volume, fade_ms / 1000.0);
        push_volumes();
    }

    double volume(const std::string& name) override { return volumes_.get(name); }

    // The window's focus pause and the pause overlay's hold are separate: the focus coming back resumes
    // only what the overlay does not hold, and the overlay's resume waits for the focus.
    void pause_all() override {
        paused_ = true;
        Mix_Pause(-1);
        Mix_PauseMusic();
    }
    void resume_all() override {
        paused_ = false;
        for (int ch = 0; ch < channel_count(); ++ch)
            if (!held_[ch]) Mix_Resume(ch);
        if (!music_held_) Mix_ResumeMusic();
    }
    // A channel started later plays unpaused, so only what sounds now waits for the resume.
    void pause_playing() override {
        for (int ch = 0; ch < channel_count(); ++ch)
            if (Mix_Playing(ch)) held_[ch] = true;
        if (Mix_PlayingMusic()) music_held_ = true;
        Mix_Pause(-1);
        Mix_PauseMusic();
    }
    void resume_paused() override {
        for (int ch = 0; ch < channel_count(); ++ch) {
            if (!held_[ch]) continue;
            held_[ch] = false;
            if (!paused_) Mix_Resume(ch);
        }
        if (music_held_) {
            music_held_ = false;
            if (!paused_) Mix_ResumeMusic();
        }
    }
    void stop_all() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }

    void update_frame(double seconds) override {
        ++frame_;
        begin_decoding();
        if (paused_) return;
        volumes_.advance(seconds);
        push_volumes();
    }

    bool decode_ahead(const std::vector<std::string>& names) override {
        if (!decoder_) return true;
        bool ready = true;
        for (const std::string& name : names) {
            const sound_info* info = catalogue_.find(name);
            if (!info || info->music || chunks_.count(name)) continue;
            const std::string path = catalogue_.path_of(*info);
            if (!std::filesystem::exists(path)) continue;
            // One not yet given to the decoder goes to it now.
            if (const auto waiting = std::find(ahead_.begin(), ahead_.end(), name); waiting != ahead_.end()) {
                const auto at = static_cast<std::size_t>(waiting - ahead_.begin());
                ahead_.erase(waiting);
                if (look_at_ > at) --look_at_;
                if (decoder_->begin(path, rate_, channels_)) ready = false;
                continue;
            }
            const sound_decoder::state state = decoder_->state_of(path);
            if (state == sound_decoder::state::decoding) ready = false;
            else if (state == sound_decoder::state::ready)
                if (Mix_Chunk* chunk = decoded_chunk(name, *info)) chunks_[name] = chunk;
        }
        return ready;
    }

    std::vector<sound_play> take_plays() override {
        std::vector<sound_play> out;
        out.swap(plays_);
        return out;
    }

    bool is_virtual() const override { return false; }

private:
    static int to_mix(double v) { return static_cast<int>(v * MIX_MAX_VOLUME + 0.5); }
    int channel_count() const { return static_cast<int>(channel_name_.size()); }

    Mix_Chunk* chunk_of(const std::string& name, const sound_info& info) {
        const auto it = chunks_.find(name);
        if (it != chunks_.end()) return it->second;
        // A file not there yet is on its way (the browser fetches it after the menu): looked for again next play.
        if (!std::filesystem::exists(catalogue_.path_of(info))) return nullptr;
        if (Mix_Chunk* chunk = decoded_chunk(name, info)) return chunks_[name] = chunk;
        Mix_Chunk* chunk = Mix_LoadWAV(catalogue_.path_of(info).c_str());
        if (!chunk) std::fprintf(stderr, "kelvaro: cannot load sound %s: %s\n", name.c_str(), Mix_GetError());
        chunks_[name] = chunk;  // a failed load is remembered, so it is reported once
        return chunk;
    }

    // A track is decoded as it plays rather than whole at its first play, which on a slow phone held the
    // frame that started it for a third of a second, and its samples took megabytes. A file that does not
    // open is reported once and tried again at the next play; one not there yet is on its way (the
    // browser fetches the music after the menu) and is said nothing of.
    void play_music(const std::string& name, const sound_info& info, bool loop) {
        auto it = musics_.find(name);
        if (it == musics_.end()) {
            if (!std::filesystem::exists(catalogue_.path_of(info))) return;
            Mix_Music* m = Mix_LoadMUS(catalogue_.path_of(info).c_str());
            if (!m) {
                if (failed_music_.insert(name).second)
                    std::fprintf(stderr, "kelvaro: cannot load sound %s: %s\n", name.c_str(), Mix_GetError());
                return;
            }
            it = musics_.emplace(name, m).first;
        }
        Mix_HaltMusic();
        Mix_VolumeMusic(to_mix(volumes_.get(name)));
        // One play is 1 (0 would also play once); -1 loops for ever.
        if (Mix_PlayMusic(it->second, loop ? -1 : 1) < 0) return;
        music_name_ = name;
        music_held_ = false;
        if (paused_) Mix_PauseMusic();
    }

    // A few effects a frame go to the decoder as their files arrive (a part of the build may come later).
    // A few effects a frame go to the decoder as their files arrive (a part of the build may come later).
    // Looking for a file costs a walk of the file system, so a frame looks at four, in turn, and a round
    // that found none waits half a second before the next.
    void begin_decoding() {
        if (!decoder_ || ahead_.empty() || frame_ < next_look_) return;
        next_look_ = frame_ + 1;
        for (int looked = 0; looked < 4 && !ahead_.empty(); ++looked) {
            if (look_at_ >= ahead_.size()) {
                look_at_ = 0;
                if (!found_in_round_) next_look_ = frame_ + 30;
                found_in_round_ = false;
                break;
            }
            const sound_info* info = catalogue_.find(ahead_[look_at_]);
            const std::string path = info ? catalogue_.path_of(*info) : std::string();
            if (info && !std::filesystem::exists(path)) {
                ++look_at_;
                continue;
            }
            if (info && !chunks_.count(ahead_[look_at_])) decoder_->begin(path, rate_, channels_);
            ahead_.erase(ahead_.begin() + static_cast<std::ptrdiff_t>(look_at_));
            found_in_round_ = true;
        }
    }

    // The decoder's samples as a chunk; nothing when it has none for the file (not asked, failed, or
    // still decoding at the first play: that play decodes the file itself, as without a decoder).
    Mix_Chunk* decoded_chunk(const std::string& name, const sound_info& info) {
        if (!decoder_) return nullptr;
        const std::string path = catalogue_.path_of(info);
        if (decoder_->state_of(path) != sound_decoder::state::ready) return nullptr;
        auto [samples, bytes] = decoder_->take(path);
        if (!samples) return nullptr;
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(samples, static_cast<Uint32>(bytes));
        if (!chunk) {
            std::free(samples);
            std::fprintf(stderr, "kelvaro: cannot use the decoded sound %s: %s\n", name.c_str(), Mix_GetError());
            return nullptr;
        }
        decoded_.push_back(samples);
        return chunk;
    }

    int free_channel(bool music) {
        if (music) {
            for (int ch = 0; ch < music_channels; ++ch)
                if (!Mix_Playing(ch)) return ch;
            return Mix_GroupOldest(music_group);
        }
        const int ch = Mix_GroupAvailable(effect_group);
        return ch >= 0 ? ch : Mix_GroupOldest(effect_group);
    }

    void push_volumes() {
        const std::set<std::string> changed = volumes_.take_changed();
        if (changed.empty()) return;
        for (int ch = 0; ch < channel_count(); ++ch)
            if (changed.count(channel_name_[ch]) && Mix_Playing(ch))
                Mix_Volume(ch, to_mix(volumes_.get(channel_name_[ch])));
        if (changed.count(music_name_) && Mix_PlayingMusic()) Mix_VolumeMusic(to_mix(volumes_.get(music_name_)));
    }

    sound_catalogue catalogue_;
    volume_table volumes_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<std::string> channel_name_;  // what each channel last started
    std::vector<bool> held_;                 // channels the pause overlay holds
    std::map<std::string, Mix_Music*> musics_;
    std::set<std::string> failed_music_;     // reported once each
    std::string music_name_;                 // the track last started
    bool music_held_ = false;                // the pause overlay holds the track
    std::vector<sound_play> plays_;
    long long frame_ = 0;
    bool paused_ = false;  // the window is out of focus
    std::unique_ptr<sound_decoder> decoder_;
    int rate_ = 0, channels_ = 0;            // the mixer's, which the decoder's samples follow
    std::vector<std::string> ahead_;         // effects not yet given to the decoder
    long long next_look_ = 0;                // the frame that looks for their files again
    std::size_t look_at_ = 0;                // the next of them to look for
    bool found_in_round_ = false;            // this round through them found a file
    std::vector<unsigned char*> decoded_;    // the decoder's samples under the chunks, freed last
};

}  // namespace

std::vector<std::string> audio_drivers_to_try(const std::vector<std::string>& compiled,
                                              const audio_outputs& here) {
    std::vector<std::string> out;
    for (const std::string& name : compiled) {
        if (name == "disk" || name == "dummy") continue;
        if (name == "alsa" && !here.alsa) continue;
        // Without its server sndio opens the cards raw, through ALSA.
        if (name == "sndio" && !here.alsa && !here.sndio_server) continue;
        out.push_back(name);
    }
    return out;
}

audio_outputs audio_outputs_here() {
    audio_outputs o;
    std::error_code ec;
    auto set = [](const char* v) { return v && *v; };
    // A configuration of the user's or the machine's may send ALSA's default anywhere, so it counts too.
    const char* home = std::getenv("HOME");
    o.alsa = set(std::getenv("ALSA_CONFIG_PATH")) || std::filesystem::exists("/etc/asound.conf", ec) ||
             (set(home) && std::filesystem::exists(std::string(home) + "/.asoundrc", ec));
    for (const auto& e : std::filesystem::directory_iterator("/dev/snd", ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("pcmC", 0) == 0 && n.back() == 'p') o.alsa = true;
    }
    o.sndio_server = set(std::getenv("AUDIODEVICE")) || std::filesystem::exists("/tmp/sndio", ec);
    return o;
}

std::unique_ptr<audio_mixer> make_sdl_mixer(sound_catalogue catalogue, std::unique_ptr<sound_decoder> decoder) {
    auto open = [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        Mix_Init(MIX_INIT_OGG);
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0) return true;
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    };
    // A driver named in SDL_AUDIODRIVER is the user's choice and SDL's to try. Otherwise the drivers are
    // tried one by one, those that reach the cards through ALSA only where it has somewhere to play:
    // without a device ALSA prints its failure to open "default" on every start of a machine with no sound.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    if (chosen && *chosen) {
        if (open()) return std::make_unique<sdl_mixer>(std::move(catalogue), std::move(decoder));
        return make_virtual_mixer(std::move(catalogue));
    }
    std::vector<std::string> compiled;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) compiled.push_back(SDL_GetAudioDriver(i));
    for (const std::string& name : audio_drivers_to_try(compiled, audio_outputs_here())) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, name.c_str());
        if (open()) return std::make_unique<sdl_mixer>(std::move(catalogue), std::move(decoder));
    }
    return make_virtual_mixer(std::move(catalogue));
}

}  // namespace eng
