// The one press protocol every control of the game shares: a click on press, a slight shrink while held,
// the action on release over the control, cancelled for good once the finger slides off.
#pragma once
#include <string>

#include "engine/game.h"
#include "ui/touch.h"

// The base of every control. Derive from it, set `sprite` (and `caption`, `caption_font`) in on_create
// after calling button::on_create, and put the action in on_click. The press, hold, release and step
// handlers are the protocol itself and stay closed; a control adds to them through the hooks below. It
// answers the finger by the touch rule (ui/touch.h), at least touch_min_side each way.
struct button : touch_control<eng::entity> {
    double c = 0;              // press marker: 1 while held on the control, falls by 0.5 a frame after
    std::string caption;       // shaped caption drawn on the control, empty for none
    int caption_font = 11;     // font slot of the caption

    // Publishes `c` to the driver.
    void on_create() override;
    // Marks the press and plays the click cue, then on_button_press.
    void on_press() final;
    // Keeps the press alive while the finger stays on the control.
    void on_hold() final;
    // Runs on_click when the press is still alive.
    void on_release() final;
    // Lets the press marker run down and the scale come back, then on_button_step.
    void on_step() final;
    // The control's picture and its caption (sc_draw_button).
    void on_draw() override;

    // The control's action: the finger went up over it with its press alive. Controls with conditions of
    // their own (a page at rest, a popup open) test them here.
    virtual void on_click() {}
    // Runs after the press has been marked.
    virtual void on_button_press() {}
    // Runs every frame after the press marker and the scale have moved.
    virtual void on_button_step() {}
};

// While the finger is held on the control: keeps the press alive (c = 1) and shrinks both scales by 0.05
// down to 0.9; nothing once the press has been cancelled.
void sc_effect_button_left(button& b);

// Every frame: c falls by 0.5 while positive; at 0 both scales grow back by 0.05 up to 1.
void sc_effect_button_step(button& b);

// The pop-in of a control over its first second: both scales ease from 0 to 1 with an elastic overshoot
// and the opacity follows them up to 1, `timer` counting its frames; nothing once it has run its course.
void sc_effect_button_pop_in(button& b, double& timer);

// Draws the control's picture at its scale divided by button_size_reduce, untinted, then the shaped caption
// in the given font slot, centred at (x, y − 3), white outlined in black, at the control's own scale.
void sc_draw_button(const eng::entity& e, const std::string& caption, int font);

// True when sx ≤ px ≤ w + sx and sy ≤ py ≤ h + sy; the border counts as inside.
bool sc_is_in_square(double px, double py, double w, double h, double sx = 0, double sy = 0);
