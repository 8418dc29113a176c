// SDL's events as the game's input: the left mouse button is the finger, and touches reach the game only
// as that button (SDL makes them into mouse events), so one tap is one press.
#pragma once
#include <SDL2/SDL.h>

#include <optional>

#include "engine/input.h"

namespace eng {

// The game's key for an SDL key; key::none for keys the game does not know. Backspace, Escape and
// Android's back key are all `back`.
key key_of(SDL_Keycode k);

// Maps the events of one window, keeping whether the finger is down.
class sdl_input_mapper {
public:
    // The event as the game sees it, in logical pixels, given the window's size in SDL's window
    // coordinates; nothing for an event the game does not take. A press in the letterbox bars is no
    // touch, and neither is its release; a finger dragged into the bars moves along the screen's edge.
    std::optional<input_event> map(const SDL_Event& ev, int window_w, int window_h);
    bool finger_down() const { return finger_down_; }

private:
    bool finger_down_ = false;
};

}  // namespace eng
