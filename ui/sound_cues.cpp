// Every cue plays once, at one priority, and only while the player's sound is 1; random cues draw only then.
#include "ui/sound_cues.h"

#include "core/player.h"
#include "engine/audio.h"
#include "engine/random.h"

namespace {

// The game's mixer: every cue plays once, never looped.
struct mixer_output : sound_cue_output {
    void play(const std::string& name) override { eng::audio().play(name, false); }
    bool is_playing(const std::string& name) override { return eng::audio().is_playing(name); }
};

// The pointer is a function static, set up on first use, so a cue can be played during start-up
// whatever the order of initialisation. Returning a reference lets the setter assign through it.
sound_cue_output*& chosen() {
    static sound_cue_output* out = nullptr;
    return out;
}

// Looked up again for each cue, so a changed output counts from the next one. The chosen output is
// not owned here and must outlive its use.
sound_cue_output* output() {
    static mixer_output mixer;
    return chosen() ? chosen() : &mixer;
}

// Any value other than 1 is silent. Turning the switch off blocks new cues but does not stop a
// sound already playing.
bool sound_on() { return player().sound == 1; }

bool playing(const std::string& name) { return output()->is_playing(name); }

void play(const std::string& name) {
    if (sound_on()) output()->play(name);
}

// Plays variant r of prefix_0 … prefix_(n-1), r drawn uniformly.
void play_variant(const std::string& prefix, int n) {
    // Returning before the draw leaves the random generator untouched while the sound is off.
    if (!sound_on()) return;
    // With n = 3, r is 0, 1 or 2, so "sound_snag_" becomes "sound_snag_0" to "sound_snag_2".
    const long long r = eng::random_whole(0, n - 1);
    output()->play(prefix + std::to_string(r));
}

}  // namespace

void sound_cues_set_output(sound_cue_output* out) { chosen() = out; }

void sc_sound(const std::string& name) { play(name); }
void sc_sound_click() { play("sound_click"); }

void sc_sound_message() {
    // The yielding is one-way: a gift or level-up cue does not check for this one, so it has to
    // start before the message to silence it.
    if (!sound_on() || playing("sound_gift") || playing("sound_levelup")) return;
    play("sound_message");
}

void sc_sound_popup() { play("sound_popup"); }
void sc_sound_wrong() { play("sound_wrong"); }
void sc_sound_gift() { play("sound_gift"); }
void sc_sound_buy() { play("sound_buy"); }
void sc_sound_sell() { play("sound_sell"); }

void sc_sound_levelup() {
    // Only its own sound holds it back; it may overlap other cues.
    if (!sound_on() || playing("sound_levelup")) return;
    play("sound_levelup");
}

void sc_sound_point() { play("sound_point"); }
void sc_sound_upgrade() { play("sound_upgrade"); }
void sc_sound_lost() { play("sound_lost"); }
void sc_sound_notification() { play("sound_notification"); }
void sc_sound_snag() { play_variant("sound_snag_", 3); }
void sc_sound_mine() { play_variant("sound_work_", 3); }
void sc_sound_hit() { play_variant("sound_hit_", 2); }
