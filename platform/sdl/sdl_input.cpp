// The mapping of SDL's keyboard, mouse and wheel events to the game's input events.
#include "platform/sdl/sdl_input.h"

#include "engine/gfx.h"

namespace eng {

key key_of(SDL_Keycode k) {
    switch (k) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        return key::back;
    case SDLK_UP: return key::up;
    case SDLK_DOWN: return key::down;
    case SDLK_LEFT: return key::left;
    case SDLK_RIGHT: return key::right;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return key::enter;
    case SDLK_t: return key::t;
    case SDLK_p: return key::p;
    default: return key::none;
    }
}

std::optional<input_event> sdl_input_mapper::map(const SDL_Event& ev, int window_w, int window_h) {
    input_event in;
    const view_rect view = letterbox(window_w, window_h);
    switch (ev.type) {
    case SDL_KEYDOWN:
        if (ev.key.repeat) return std::nullopt;
        in.kind = input_event::key_down;
        in.k = key_of(ev.key.keysym.sym);
        if (in.k == key::none) return std::nullopt;
        return in;
    case SDL_MOUSEBUTTONDOWN: {
        if (ev.button.button != SDL_BUTTON_LEFT) return std::nullopt;
        in.kind = input_event::pointer_down;
        // A release the game never saw (a dialog took it) leaves no finger stuck down: every press counts.
        finger_down_ = window_to_logical(view, ev.button.x, ev.button.y, in.x, in.y);
        if (!finger_down_) return std::nullopt;
        return in;
    }
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button != SDL_BUTTON_LEFT || !finger_down_) return std::nullopt;
        finger_down_ = false;
        in.kind = input_event::pointer_up;
        window_to_logical(view, ev.button.x, ev.button.y, in.x, in.y);
        return in;
    case SDL_MOUSEMOTION:
        in.kind = input_event::pointer_move;
        window_to_logical(view, ev.motion.x, ev.motion.y, in.x, in.y);
        return in;
    case SDL_MOUSEWHEEL: {
        int y = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y == 0) return std::nullopt;
        in.kind = input_event::wheel_turn;
        in.wheel = y > 0 ? 1 : -1;
        return in;
    }
    default:
        // Finger events among them: their touches already came as the left button.
        return std::nullopt;
    }
}

}  // namespace eng
