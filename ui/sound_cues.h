// The sound cues: one script per sound effect, so the player's sound switch is honoured in one place.
#pragma once
#include <string>

// What the cues need of audio: play a sound once, and whether a sound is playing.
struct sound_cue_output {
    virtual ~sound_cue_output() = default;
    virtual void play(const std::string& name) = 0;
    virtual bool is_playing(const std::string& name) = 0;
};

// Sends every cue to this output from now on; nullptr sends them to the game's mixer again.
void sound_cues_set_output(sound_cue_output* out);

// Plays the given sound once.
void sc_sound(const std::string& name);
// The press of every control.
void sc_sound_click();
// The message board opening; silent while the gift or the level-up sound plays.
void sc_sound_message();
// A popup opening.
void sc_sound_popup();
// A refused action.
void sc_sound_wrong();
// A reward.
void sc_sound_gift();
// A completed purchase.
void sc_sound_buy();
// Gold taken from the store.
void sc_sound_sell();
// A level gained; not started again while it still plays.
void sc_sound_levelup();
// A level-up point spent.
void sc_sound_point();
// A training upgrade.
void sc_sound_upgrade();
// A failed store purchase.
void sc_sound_lost();
// Shop switch, target and poster changes.
void sc_sound_notification();
// An impact on an obstacle: one of three snag sounds.
void sc_sound_snag();
// A pickaxe or worker stroke: one of three work sounds.
void sc_sound_mine();
// The swing of a blow: one of two hit sounds.
void sc_sound_hit();
