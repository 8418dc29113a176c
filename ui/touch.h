// How big a control is under a finger: every control answers a press at least touch_min_side each way
// around its picture, and where such areas meet, the control whose picture is nearest the finger takes it.
#pragma once
#include "engine/game.h"

// The smallest touch area of a control in logical px each way: 44 CSS px on a phone held in landscape
// at 844×390, whose 480-px screen fills the 369 px the home-bar inset leaves.
constexpr double touch_min_side = 58;

// A control's own box in its unturned frame, relative to its x, y: hit_w × hit_h centred when hit_w > 0,
// else its sprite's frame at its scale (a 32×32 box for an unknown sprite), as the engine hits it.
struct touch_box {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;  // false for an entity with neither a hit box nor a sprite
};

// The marker of everything a finger presses (every button, and the controls that act on the press
// itself); the touch rule weighs only these against each other.
struct touch_target {
    virtual ~touch_target() = default;
};

// The own box of e, as the engine's hit test sees it.
touch_box touch_own_box(const eng::entity& e);
// The box a finger may press e in: its own box grown about its centre to touch_min_side each way where
// it is smaller; a box with no width or height (a control scaled to nothing) does not grow.
touch_box touch_area(const touch_box& own);

// The touch rule: true when (px, py) is on e's own box, or within its touch area while no other live
// control has the point on its own box or nearer its own box (a tie goes to the one drawn on top).
bool touch_hit(const eng::entity& e, double px, double py);

// Makes an entity type a control that follows the touch rule; a type narrows it by overriding hit with
// its own conditions before calling this hit.
template <class base>
struct touch_control : base, touch_target {
    bool hit(double px, double py) const override { return touch_hit(*this, px, py); }
};
