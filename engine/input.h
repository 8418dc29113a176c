// Touch and keyboard input as the game sees it: one finger (the mouse on the desktop), a few keys, the wheel.
#pragma once
#include <vector>

namespace eng {

// The keys the game knows; Backspace, Escape and Android's back key all arrive as `back`.
enum class key { none, back, up, down, left, right, enter, t, p };

// One raw event from a backend, in logical screen pixels (800×480).
struct input_event {
    enum kind_t { pointer_down, pointer_up, pointer_move, key_down, wheel_turn };
    kind_t kind = pointer_move;
    double x = 0, y = 0;
    eng::key k = key::none;
    int wheel = 0;  // wheel_turn: +1 up, -1 down
};

// The input of the current frame, built from the events of one frame by the loop.
struct input_state {
    double x = 0, y = 0;            // the finger's position now
    double prev_x = 0, prev_y = 0;  // its position at the end of the previous frame
    bool held = false;              // the finger is down
    bool pressed = false;           // it went down this frame
    bool released = false;          // it went up this frame
    int wheel = 0;                  // wheel steps this frame, up positive
    std::vector<key> keys;          // keys pressed this frame, in order

    // True when the key was pressed this frame.
    bool key_pressed(key k) const {
        for (key q : keys)
            if (q == k) return true;
        return false;
    }
};

// The name of a key as the driver writes it ("back", "up", "down", "T", "P", ...); key::none for others.
key key_from_name(const char* name);

}  // namespace eng
