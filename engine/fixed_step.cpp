// The fixed-step clock of the desktop's and the browser's frame loops.
#include "engine/fixed_step.h"

#include <algorithm>

namespace eng {

void fixed_step::start(double now) {
    prev_ = last_frame_ = now;
    behind_ = step;
}

void fixed_step::resync(double now) { prev_ = last_frame_ = now; }

int fixed_step::wake(double now, const std::function<double()>& clock, const std::function<bool()>& go_on,
                     const std::function<void(double)>& frame) {
    behind_ = std::min(behind_ + (now - prev_), most);
    prev_ = now;
    int ran = 0;
    while (behind_ >= step && ran < catch_up && go_on()) {
        const double began = clock();
        const double real = ran == 0 ? std::clamp(began - last_frame_, 0.001, most) : step;
        last_frame_ = began;
        frame(real);
        behind_ -= step;
        ++ran;
    }
    return ran;
}

void absence_watch::hidden(double now) {
    if (hidden_at_ < 0) hidden_at_ = now;
}

std::optional<double> absence_watch::shown(double now) {
    if (hidden_at_ < 0) return std::nullopt;
    const double away = now - hidden_at_;
    hidden_at_ = -1;
    // The wakes start again from here: the hidden time is not a stall as well.
    last_wake_ = now;
    if (!(away >= least)) return std::nullopt;
    return away;
}

std::optional<double> absence_watch::woke(double now) {
    const double before = last_wake_;
    last_wake_ = now;
    if (hidden_at_ >= 0 || before < 0) return std::nullopt;
    const double gap = now - before;
    if (!(gap >= least)) return std::nullopt;
    return gap;
}

}  // namespace eng
