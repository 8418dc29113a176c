// The impact puff of a blow and the animated please-wait text of the login scenes.
#pragma once
#include <array>
#include <string>

#include "engine/game.h"

// Makes one light-grey smoke puff at the fighter's impact point for the blow (0 punch, 1 kick, 2 head-butt)
// at that frame of its animation, with a random size between 0.5 and 1.
void sc_effect_hit(const eng::entity& fighter, int blow, int frame);

// Where the puff of a blow at a frame of its animation stands from the fighter: x + dx, y − dy.
struct hit_offset {
    double dx = 0, dy = 0;
};
hit_offset sc_effect_hit_offset(int blow, int frame);

// "لطفا صبر کنید" with zero to three dots, the dots moving on every quarter second.
struct please_wait : eng::entity {
    double wait_t = 0;                    // frames since the text last changed
    double wait_time = eng::frame_rate / 4.0;  // frames a text stays
    std::array<std::string, 4> texts;     // the four shaped texts
    double shown = 0;                     // which of them is on show
    int font = 8;                         // font slot of the text

    // Shapes the four texts.
    void on_create() override;
    // Moves to the next text once wait_time has passed.
    void on_step() override;
    // The text on show, centred, white outlined in black.
    void on_draw() override;
};
