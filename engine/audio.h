// Sound effects and music, addressed by name from the built sounds.json, behind one mixer interface.
// The virtual mixer here tracks plays in frame time (headless runs, machines without a sound device);
// the SDL_mixer backend lives in platform/sdl/.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace eng {

// One entry of sounds.json: the file (relative to the asset folder), its length and whether it is music.
struct sound_info {
    std::string file;
    double duration = 0;  // seconds
    bool music = false;
};

// The sounds of the built assets, by name.
struct sound_catalogue {
    std::string folder;                        // the asset folder the files are relative to
    std::map<std::string, sound_info> sounds;

    // Reads DIR/sounds.json; a missing or malformed file gives an empty catalogue and one line on stderr.
    static sound_catalogue load(const std::string& asset_folder);
    // Parses the text of a sounds.json; false (and nothing added) when it is not the expected shape.
    bool parse(const std::string& json_text);
    const sound_info* find(const std::string& name) const;
    // The full path of a sound's file.
    std::string path_of(const sound_info& info) const;
};

// One play request as the mixer saw it; `frame` counts update_frame calls since the mixer was made.
struct sound_play {
    std::string name;
    bool loop = false;
    double volume = 1;
    long long frame = 0;
    bool missing = false;  // the name is not in sounds.json, so nothing played
};

// {"name", "loop", "volume", "frame", "missing"}, as the driver prints a play.
void to_json(nlohmann::json& out, const sound_play& play);

// What every backend offers. A sound's volume belongs to its name: set_volume moves it (over fade_ms,
// counted in frame time) and every new play of that name starts at the name's current volume.
class audio_mixer {
public:
    virtual ~audio_mixer() = default;

    // Plays the sound once or on a loop; it does not stop other plays of the same name.
    virtual void play(const std::string& name, bool loop) = 0;
    // True while any play of that name sounds (a paused play counts as playing).
    virtual bool is_playing(const std::string& name) = 0;
    // Stops every play of that name.
    virtual void stop(const std::string& name) = 0;
    // Moves the name's volume (0..1) to the target, at once for fade_ms <= 0.
    virtual void set_volume(const std::string& name, double volume, int fade_ms) = 0;
    // The name's volume now (1 for a name never set).
    virtual double volume(const std::string& name) = 0;
    // Pauses or resumes every effect and the music (the window losing and regaining focus).
    virtual void pause_all() = 0;
    virtual void resume_all() = 0;
    // Pauses the sounds playing now and leaves later plays free (a pause overlay's own sounds are heard);
    // resume_paused lets them go on. The two pauses are apart: resume_all leaves what pause_playing holds
    // paused, and resume_paused leaves everything paused while the focus is away. By default the same
    // as pause_all and resume_all.
    virtual void pause_playing() { pause_all(); }
    virtual void resume_paused() { resume_all(); }
    virtual void stop_all() = 0;
    // Called by the loop once per frame with the frame's duration: fades move, finished plays end.
    virtual void update_frame(double seconds = 1.0 / 60.0) = 0;
    // Readies these effects ahead of their first play where the mixer has them decoded elsewhere (the
    // browser decodes them beside the page): true once none of those that are there is still decoding,
    // so that no first play decodes its file inside a frame. A mixer without such a decoder has nothing
    // to wait for; an effect not there yet (still on its way) is not waited for.
    virtual bool decode_ahead(const std::vector<std::string>& /*names*/) { return true; }
    // Every play request since the last call (the driver's `sounds` command).
    virtual std::vector<sound_play> take_plays() = 0;
    // True when this mixer makes no real sound (virtual mixer, or no device).
    virtual bool is_virtual() const = 0;
};

// The frame-time mixer: a play lasts its sounds.json duration, loops last until stopped.
std::unique_ptr<audio_mixer> make_virtual_mixer(sound_catalogue catalogue);

// The mixer the game uses. Until one is installed it is a virtual mixer with no sounds.
audio_mixer& audio();
// Replaces the game's mixer (the app installs the SDL one, or a virtual one for headless runs).
void audio_install(std::unique_ptr<audio_mixer> mixer);

// Name-level volume and fade bookkeeping shared by the backends.
class volume_table {
public:
    double get(const std::string& name) const;
    void set(const std::string& name, double target, double fade_seconds);
    // Moves every fade on by the given seconds.
    void advance(double seconds);
    // Names whose volume changed since the last call, for backends that push volumes to channels.
    std::set<std::string> take_changed();

private:
    struct fade {
        double now = 1, from = 1, target = 1, length = 0, elapsed = 0;
    };
    std::map<std::string, fade> fades_;
    std::set<std::string> changed_;
};

// Reports a missing sound name on stderr, once a name for the life of the program.
void report_missing_sound(const std::string& name);

}  // namespace eng
