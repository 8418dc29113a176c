// The modal popups of the menu and its scenes: the captured screen, the board's grow-in, the question
// and its yes and no buttons.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/named_state.h"
#include "engine/game.h"
#include "engine/gfx.h"
#include "ui/button.h"

// How far below the centre the question buttons stand (the transient message_buttons_y).
double menu_message_buttons_y();

// One modal popup: the captured screen behind it, the grow-in of its board, the fade-in of its text and
// the controls it made. Its host keeps the popup's state in a field of its own.
struct menu_popup {
    double board_timer = 0;    // frames into the board's grow-in, up to F/2
    double text_timer = 0;     // frames into the text's fade-in, up to F/1.5
    double board_scale = 0.1;  // 0.1 + ease-out-back
    double text_alpha = 0;     // ease-in-circ
    eng::image_id image = 0;   // the captured screen, 0 for none
    std::vector<eng::entity_id> controls;

    // Makes a control of the popup at (x, y); it is destroyed when the popup closes.
    template <class T>
    T* add(double x, double y) {
        T* c = eng::world().create<T>(x, y);
        controls.push_back(c->id());
        return c;
    }

    // Captures the screen, freezes all but the owner, controller and global, calls make_controls, sets the
    // state to shown and the timers to 0, saves when asked and plays the popup cue.
    void open(eng::entity& owner, popup_state_field& state, bool save,
              const std::function<void(menu_popup&)>& make_controls);
    // One frame of the board's grow-in and the text's fade-in.
    void animate();
    // Releases the capture, destroys the controls, unfreezes everything and closes the state.
    void close(popup_state_field& state);
    // Releases the capture alone, when the scene ends under the popup.
    void release_capture();
    // The captured screen, the black veil, the board and the centred question in the message colours.
    void draw_question(const std::string& shaped_text) const;
};

// The common popup for one frame: opens when requested, animates while shown, closes when closing.
void menu_popup_step(menu_popup& popup, popup_state_field& state, eng::entity& owner, bool save,
                     const std::function<void(menu_popup&)>& make_controls);

// The yes or no button of a popup question: it grows in over F frames, size and alpha following
// ease-in-out-elastic from 0 to 1. Yes stands 100 px right of the centre, no 100 px left.
struct menu_question_button : button {
    double grow_timer = 0;

    // "آره" on green for yes, "نه" on red for no.
    virtual bool is_yes() const = 0;
    void on_create() override;
    void on_button_step() override;
};
struct menu_yes_button : menu_question_button {
    bool is_yes() const override { return true; }
};
struct menu_no_button : menu_question_button {
    bool is_yes() const override { return false; }
};

// Makes the yes and the no button of a question, 100 px right and left of the centre and
// message_buttons_y below it.
template <class yes_button, class no_button>
void menu_question_buttons(menu_popup& popup) {
    const double cx = eng::screen_w / 2.0, cy = eng::screen_h / 2.0;
    popup.add<yes_button>(cx + 100, cy + menu_message_buttons_y());
    popup.add<no_button>(cx - 100, cy + menu_message_buttons_y());
}
