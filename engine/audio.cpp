// The sound catalogue, name volumes with their fades, and the virtual mixer that counts plays in frame time.
#include "engine/audio.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace eng {

// Reads a list of named sounds from JSON, keeps a volume per name, and imitates a sound device by
// counting frame time instead of playing anything. A play request looks its name up in the
// catalogue, is logged with the volume of that moment, and becomes a voice if the name is known.
// The frame update then moves fades and voices on and drops voices whose duration has run out.
// Game code reaches the installed mixer through audio(), which builds an empty virtual one when
// none is there. Load failures leave an empty catalogue, so the game runs on silently.
sound_catalogue sound_catalogue::load(const std::string& asset_folder) {
    sound_catalogue cat;
    cat.folder = asset_folder;
    const std::string path = asset_folder + "/sounds.json";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kelvaro: no sounds.json in %s; playing no sounds\n", asset_folder.c_str());
        return cat;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!cat.parse(text.str())) std::fprintf(stderr, "kelvaro: %s is not a sound list; playing no sounds\n", path.c_str());
    return cat;
}

bool sound_catalogue::parse(const std::string& json_text) {
    // The false argument turns off exceptions: broken or empty text comes back as a discarded
    // value, which the next line rejects.
    const auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    // Entries gather here first, so one bad entry makes the whole parse fail with the existing
    // sounds untouched.
    std::map<std::string, sound_info> found;
    for (const auto& [name, entry] : doc.items()) {
        if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string()) return false;
        sound_info info;
        info.file = entry["file"].get<std::string>();
        // A missing or non-numeric duration stays 0 and a negative one becomes 0; neither rejects
        // the list.
        if (entry.contains("duration") && entry["duration"].is_number())
            info.duration = std::max(0.0, entry["duration"].get<double>());
        if (entry.contains("music") && entry["music"].is_boolean()) info.music = entry["music"].get<bool>();
        found[name] = info;
    }
    // Merging replaces sounds already held under the same name and keeps the others.
    for (auto& [name, info] : found) sounds[name] = info;
    return true;
}

const sound_info* sound_catalogue::find(const std::string& name) const {
    const auto it = sounds.find(name);
    return it == sounds.end() ? nullptr : &it->second;
}

std::string sound_catalogue::path_of(const sound_info& info) const {
    // An absolute path, or a catalogue without a folder, uses the file name as it stands;
    // otherwise "assets" and "a.ogg" give "assets/a.ogg".
    if (folder.empty() || (!info.file.empty() && info.file[0] == '/')) return info.file;
    return folder + "/" + info.file;
}

void to_json(nlohmann::json& out, const sound_play& play) {
    out = {{"name", play.name}, {"loop", play.loop}, {"volume", play.volume}, {"frame", play.frame},
           {"missing", play.missing}};
}

void report_missing_sound(const std::string& name) {
    static std::set<std::string> reported;
    if (reported.insert(name).second) std::fprintf(stderr, "kelvaro: no sound named %s\n", name.c_str());
}

// Looking up an unknown name does not add it to the table.
double volume_table::get(const std::string& name) const {
    const auto it = fades_.find(name);
    return it == fades_.end() ? 1.0 : it->second.now;
}

void volume_table::set(const std::string& name, double target, double fade_seconds) {
    target = std::clamp(target, 0.0, 1.0);
    // A name seen for the first time gets a fade with its defaults, so its first fade starts from
    // 1.
    auto [it, fresh] = fades_.try_emplace(name);
    fade& f = it->second;
    // The new fade starts from the volume reached so far, so interrupting one causes no jump: 1 to
    // 0 over 2 s, cut off after 0.5 s, goes on from 0.75.
    f.from = f.now;
    f.target = target;
    f.elapsed = 0;
    f.length = fade_seconds > 0 ? fade_seconds : 0;
    if (f.length == 0) f.now = target;
    changed_.insert(name);
}

void volume_table::advance(double seconds) {
    for (auto& [name, f] : fades_) {
        // Settled fades are skipped and not marked as changed. An immediate set has already marked
        // its name, so it is still reported once.
        if (f.now == f.target && f.elapsed >= f.length) continue;
        f.elapsed += seconds;
        if (f.elapsed >= f.length)
            f.now = f.target;
        else
            f.now = f.from + (f.target - f.from) * (f.elapsed / f.length);
        changed_.insert(name);
    }
}

std::set<std::string> volume_table::take_changed() {
    std::set<std::string> out;
    out.swap(changed_);
    return out;
}

namespace {

class virtual_mixer : public audio_mixer {
public:
    explicit virtual_mixer(sound_catalogue catalogue) : catalogue_(std::move(catalogue)) {}

    void play(const std::string& name, bool loop) override {
        const sound_info* info = catalogue_.find(name);
        // Logged before the missing check, so failed requests show up in take_plays too.
        plays_.push_back({name, loop, volumes_.get(name), frame_, info == nullptr});
        if (!info) {
            report_missing_sound(name);
            return;
        }
        voices_.push_back({name, loop, 0, info->duration, false});
    }

    bool is_playing(const std::string& name) override {
        return std::any_of(voices_.begin(), voices_.end(), [&](const voice& v) { return v.name == name; });
    }

    void stop(const std::string& name) override {
        std::erase_if(voices_, [&](const voice& v) { return v.name == name; });
    }

    void set_volume(const std::string& name, double volume, int fade_ms) override {
        volumes_.set(name, volume, fade_ms / 1000.0);
    }

    double volume(const std::string& name) override { return volumes_.get(name); }

    void pause_all() override { paused_ = true; }
    void resume_all() override { paused_ = false; }
    // The overlay's hold is apart from the focus pause: plays started after it run on.
    void pause_playing() override {
        // Marks just the voices that exist now; a voice added later starts with held false.
        for (voice& v : voices_) v.held = true;
    }
    void resume_paused() override {
        for (voice& v : voices_) v.held = false;
    }
    void stop_all() override { voices_.clear(); }

    void update_frame(double seconds) override {
        // Frames are counted even while paused, so the frame numbers in the play log keep pace
        // with the loop.
        ++frame_;
        // A paused mixer holds its plays and fades where they are.
        if (paused_) return;
        volumes_.advance(seconds);
        // There are no channels to push volumes to, so the changed names are dropped here rather
        // than left to pile up.
        volumes_.take_changed();
        for (voice& v : voices_)
            if (!v.held) v.elapsed += seconds;
        // A small slack keeps sixty 1/60 s steps from falling short of one second.
        std::erase_if(voices_, [](const voice& v) { return !v.loop && v.elapsed >= v.duration - 1e-9; });
    }

    std::vector<sound_play> take_plays() override {
        std::vector<sound_play> out;
        out.swap(plays_);
        return out;
    }

    bool is_virtual() const override { return true; }

private:
    struct voice {
        std::string name;
        bool loop;
        double elapsed;   // seconds played
        double duration;  // seconds, from sounds.json
        bool held;        // held by the pause overlay
    };
    sound_catalogue catalogue_;
    volume_table volumes_;
    std::vector<voice> voices_;
    std::vector<sound_play> plays_;
    long long frame_ = 0;
    bool paused_ = false;
};

std::unique_ptr<audio_mixer>& installed() {
    // A function-local static is built on first use, so audio() works even during the start-up of
    // other globals.
    static std::unique_ptr<audio_mixer> mixer;
    return mixer;
}

}  // namespace

std::unique_ptr<audio_mixer> make_virtual_mixer(sound_catalogue catalogue) {
    return std::make_unique<virtual_mixer>(std::move(catalogue));
}

audio_mixer& audio() {
    auto& m = installed();
    if (!m) m = make_virtual_mixer({});
    return *m;
}

// Destroys the previous mixer, so references obtained earlier from audio() must not be kept across
// this call. Installing null makes the next audio() build an empty virtual mixer.
void audio_install(std::unique_ptr<audio_mixer> mixer) { installed() = std::move(mixer); }

}  // namespace eng
