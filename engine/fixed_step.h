// The fixed-step clock of the loops that wake when their platform lets them (the desktop's window, the
// browser's animation frames): the game's logic runs at exactly frame_rate frames a second of real time,
// whatever the wakes' rhythm; a late wake catches up at most four frames and counts at most a quarter of
// a second, so a long stall is lost time rather than a burst of frames.
#pragma once
#include <functional>
#include <optional>

#include "engine/game.h"

namespace eng {

class fixed_step {
public:
    static constexpr double step = 1.0 / frame_rate;  // seconds of one frame of logic
    static constexpr int catch_up = 4;                // frames at most in one wake
    static constexpr double most = 0.25;              // seconds counted at most in one wake or one frame

    // Starts the clock at `now` (seconds on any steady clock); the first wake runs a frame at once.
    void start(double now);
    // Forgets the time since the last wake: a dialog or a hidden page held the loop, not the game.
    void resync(double now);
    // One wake at `now`: runs `frame` for each frame due, while `go_on` allows (asked before each one).
    // The first frame of a wake is given the real seconds since the last frame, read from `clock` and
    // kept within 1 ms and a quarter second; the frames it catches up are given exactly a step. Returns
    // how many ran.
    int wake(double now, const std::function<double()>& clock, const std::function<bool()>& go_on,
             const std::function<void(double)>& frame);
    // Seconds until the next frame is due; zero or less when one is.
    double until_next() const { return step - behind_; }

private:
    double prev_ = 0;        // the last wake
    double last_frame_ = 0;  // when the last frame began
    double behind_ = 0;      // seconds of logic owed
};

// Tells the absences of the game's frames that the game catches up on: a window or page hidden and shown
// again, or a loop that did not wake for a long while (a laptop's sleep, a stopped process), each of at
// least `least` seconds on a clock that goes on through the absence. Shorter ones are simply lost, as the
// fixed step loses a stall. The frames stay stopped while hidden.
class absence_watch {
public:
    static constexpr double least = 60;  // seconds

    // The window was hidden at `now`; a second hiding before it is shown again keeps the first.
    void hidden(double now);
    // The window is shown again at `now`: the seconds it was hidden, when at least `least`; nothing when it
    // was not hidden or not so long.
    std::optional<double> shown(double now);
    bool is_hidden() const { return hidden_at_ >= 0; }
    // A wake of the loop at `now` while shown: the seconds since the wake before, when at least `least`.
    std::optional<double> woke(double now);

private:
    double hidden_at_ = -1;
    double last_wake_ = -1;
};

}  // namespace eng
