// The scroller: the drag is decided once per gesture by the direction of the finger's first move, and
// the fling, the rubber band and the smooth scroll are all scaled by the real frame time.
#include "ui/scroller.h"

#include <algorithm>
#include <cmath>

#include "core/transient.h"
#include "ui/button.h"

namespace {

constexpr int smooth_alarm = 0;
constexpr double wheel_step = 80;  // pixels per wheel notch
constexpr double key_step = 160;   // pixels per arrow key

// The length of the last frame in 1/60 s (microseconds over 16667).
double frame_factor() { return eng::world().frame_seconds() * 1e6 / 16667.0; }

bool in_box(const scroller& s, double px, double py) {
    return sc_is_in_square(px - s.scrollBoxPosX, py - s.scrollBoxPosY, s.scrollBoxWidth, s.scrollBoxHeight);
}

// Direction of a move in degrees, 0 to the right, counter-clockwise, on a screen whose y points down.
double move_direction(double dx, double dy) {
    double a = std::atan2(-dy, dx) * 180.0 / M_PI;
    return a < 0 ? a + 360 : a;
}

double sign(double v) { return (v > 0) - (v < 0); }

}  // namespace

void scroller::on_create() {
    scrollBoxWidth = transient().screen_width;
    scrollBoxHeight = transient().screen_height - 100;
    mouse_x_prev = eng::world().input().x;
    mouse_y_prev = eng::world().input().y;
    expose("scrollBoxPosX", &scrollBoxPosX);
    expose("scrollBoxPosY", &scrollBoxPosY);
    expose("scrollBoxWidth", &scrollBoxWidth);
    expose("scrollBoxHeight", &scrollBoxHeight);
    expose("scrollDistanceBot", &scrollDistanceBot);
    expose("scrollDistanceTop", &scrollDistanceTop);
    expose("scrollDragSmooth", &scrollDragSmooth);
    expose("scrollPos", &scrollPos);
    expose("scrollDragSpd", &scrollDragSpd);
    expose("scrollDragPosPrev", &scrollDragPosPrev);
    expose("scrollMousePos", &scrollMousePos);
    expose("isScrollDragging", &isScrollDragging);
    expose("dragDirStatus", &dragDirStatus);
    expose("step", &step);
    expose("scrollDragLastStep", &scrollDragLastStep);
    expose("mouse_x_prev", &mouse_x_prev);
    expose("mouse_y_prev", &mouse_y_prev);
}

void scroller::on_step() {
    const eng::input_state& in = eng::world().input();
    const double d = frame_factor();
    if (in.pressed) {
        if (in_box(*this, in.x, in.y)) {
            scrollDragSpd = 0;
            scrollDragPosPrev = in.y;
            dragDirStatus = "none";
        } else {
            // Drags start only inside the box: a gesture begun outside it never scrolls.
            dragDirStatus = "notokay";
        }
        // The finger lands somewhere new; its first move is measured from here, not from where it last was.
        mouse_x_prev = in.x;
        mouse_y_prev = in.y;
    }
    if (in.held && isScrollDragging == 0) {
        const double dx = in.x - mouse_x_prev, dy = in.y - mouse_y_prev;
        if ((dx != 0 || dy != 0) && dragDirStatus == "none") {
            const double a = move_direction(dx, dy);
            if ((a > 45 && a < 135) || (a > 225 && a < 315)) {
                isScrollDragging = 1;
                dragDirStatus = "okay";
            } else {
                dragDirStatus = "notokay";
            }
        }
    }
    if (in.held && isScrollDragging != 0) {
        scrollDragSpd = (in.y - scrollDragPosPrev) / d;
        scrollDragPosPrev = in.y;
        // Past either end the content follows the finger at a third of its speed.
        if (scrollPos <= -scrollDistanceBot || scrollPos >= scrollDistanceTop) scrollDragSpd /= 3;
        scrollPos += scrollDragSpd * d;
        scrollDragLastStep = step;
    } else {
        isScrollDragging = 0;
    }
}

void scroller::on_end_step() {
    const eng::input_state& in = eng::world().input();
    const double d = frame_factor();
    if (isScrollDragging == 0) {
        if (scrollPos <= -scrollDistanceBot) {
            scrollDragSpd *= std::pow(0.9, d);
            scrollPos += ((-scrollDistanceBot - scrollPos) / 5 + 1) * d;
            scrollPos = std::min(scrollPos, -scrollDistanceBot);
        } else if (scrollPos >= scrollDistanceTop) {
            scrollDragSpd *= std::pow(0.9, d);
            scrollPos -= ((scrollPos - scrollDistanceTop) / 5 + 1) * d;
            scrollPos = std::max(scrollPos, scrollDistanceTop);
        }
        scrollPos += scrollDragSpd * d;
        scrollDragSpd *= std::pow(scrollDragSmooth, d);
    }

    if (in_box(*this, in.x, in.y)) {
        double move = in.wheel * wheel_step;
        for (eng::key k : in.keys) {
            if (k == eng::key::up) move += key_step;
            if (k == eng::key::down) move -= key_step;
        }
        if (in.wheel != 0 || move != 0) {
            // A new wheel or key scroll sets out from where the content stands, not from an old target.
            if (smooth_armed == 0) scrollMousePos = scrollPos;
            if (in.wheel != 0) scrollDragSpd = 0;
            scrollMousePos += move;
            smooth_armed = 1;
            alarm[smooth_alarm] = 1;
        }
    }

    scrollMousePos = std::clamp(scrollMousePos, -scrollDistanceBot, std::max(-scrollDistanceBot, scrollDistanceTop));
    if (std::fabs(scrollDragSpd) > 0.3) scrollMousePos = scrollPos;

    step += 1;
    mouse_x_prev = in.x;
    mouse_y_prev = in.y;
}

void scroller::on_alarm(int index) {
    if (index != smooth_alarm) return;
    smooth_armed = 0;
    const double d = frame_factor();
    const double gap = scrollMousePos - scrollPos;
    scrollPos += (gap / 5 + sign(gap) / 2) * d;
    if (std::fabs(scrollPos - scrollMousePos) > 1) {
        smooth_armed = 1;
        alarm[smooth_alarm] = 1;
    }
}

scroller* sc_scroller_create(double x, double y, double w, double h, double distance_bot, double distance_top) {
    scroller* s = eng::world().create<scroller>(x, y);
    s->scrollBoxPosX = x;
    s->scrollBoxPosY = y;
    s->scrollBoxWidth = w;
    s->scrollBoxHeight = h;
    s->scrollDistanceBot = distance_bot;
    s->scrollDistanceTop = distance_top;
    return s;
}
