// The two modal overlays that global runs in every scene of play: the message board, which shows whatever
// text is put into the transient `message` (and `message2`), and the eleven-step tutorial with its arrow.
#pragma once
#include "engine/game.h"
#include "ui/button.h"

// The OK button of a board: grows and fades in over a second, captioned "باشه".
struct ui_board_ok : button {
    double appear_t = 0;  // frames since it was made, up to one second

    void on_create() override;
    void on_button_step() override;
};

// OK of the message board: empties both message texts; global closes the board in its next step.
struct ui_message_ok : ui_board_ok {
    void on_click() override;
};

// OK of the tutorial board: brings the voice and the music back, then closes the board or restarts the scene.
struct ui_tutorial_ok : ui_board_ok {
    void on_click() override;
};

// Number of tutorial steps; the player's `tutorial` counts those shown.
constexpr int tutorial_steps = 11;

// True when tutorial step `step` may come up now.
bool tutorial_step_due(int step);

// Draws the bobbing tutorial arrow for the calling entity at (x, y), at the scale and turned by the angle
// (0, 90, 180 or 270). With follow 0 the arrow bobs about (x, y); with follow 1 a change of x alone keeps
// the bob, and the arrow takes the caller's own y (angle 0, 180) or own x (angle 90, 270), so it slides
// with a control on a moving page.
void sc_draw_tutorial_arrow(const eng::entity& caller, double x, double y, double scale, double angle,
                            int follow);
