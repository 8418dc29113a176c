// The touch rule: a control smaller than a fingertip answers a little around its picture, and a press
// between two controls goes to the nearer picture only.
#include "ui/touch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/gfx.h"

namespace {

// While the rule weighs the other controls it asks each of them through its own hit (so each keeps
// its own conditions); asked so, a control answers without weighing the others in turn.
bool weighing = false;
// What the asked control answered: its own box's distance from the point, 0 on the box.
double asked_distance = 0;

struct point {
    double x, y;
};

// The point in e's unturned frame, relative to its x, y; the picture is turned counter-clockwise on a
// y-down screen. Turning keeps distances, so a distance here is one on the screen.
point local(const eng::entity& e, double px, double py) {
    const double a = e.angle * M_PI / 180.0;
    const double dx = px - e.x, dy = py - e.y;
    return {dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)};
}

bool inside(const touch_box& b, point p) {
    return b.any && p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
}

double distance(const touch_box& b, point p) {
    const double dx = std::max({b.left - p.x, 0.0, p.x - b.right});
    const double dy = std::max({b.top - p.y, 0.0, p.y - b.bottom});
    return std::hypot(dx, dy);
}

// Widens [lo, hi] about its middle to touch_min_side.
void widen(double& lo, double& hi) {
    if (hi - lo >= touch_min_side) return;
    const double mid = (lo + hi) / 2;
    lo = mid - touch_min_side / 2;
    hi = mid + touch_min_side / 2;
}

// Sets weighing for the time of one weighing and puts it back after.
struct weighing_scope {
    weighing_scope() { weighing = true; }
    ~weighing_scope() { weighing = false; }
};

}  // namespace

touch_box touch_own_box(const eng::entity& e) {
    touch_box b;
    if (e.hit_w > 0) {
        b.left = -e.hit_w / 2;
        b.right = e.hit_w / 2;
        b.top = -e.hit_h / 2;
        b.bottom = e.hit_h / 2;
    } else {
        if (e.sprite.empty()) return b;
        const eng::sprite_info* s = eng::sprite_get(e.sprite);
        const double w = s ? s->width : 32, h = s ? s->height : 32;
        const double ox = s ? s->xorigin : 16, oy = s ? s->yorigin : 16;
        b.left = -ox * e.xscale;
        b.right = (w - ox) * e.xscale;
        b.top = -oy * e.yscale;
        b.bottom = (h - oy) * e.yscale;
        if (b.left > b.right) std::swap(b.left, b.right);
        if (b.top > b.bottom) std::swap(b.top, b.bottom);
    }
    b.any = true;
    return b;
}

touch_box touch_area(const touch_box& own) {
    touch_box b = own;
    if (!b.any || b.right <= b.left || b.bottom <= b.top) return b;
    widen(b.left, b.right);
    widen(b.top, b.bottom);
    return b;
}

bool touch_hit(const eng::entity& e, double px, double py) {
    const touch_box own = touch_own_box(e);
    const point p = local(e, px, py);
    if (inside(own, p)) {
        if (weighing) asked_distance = 0;
        return true;
    }
    if (!inside(touch_area(own), p)) return false;
    const double mine = distance(own, p);
    if (weighing) {
        asked_distance = mine;
        return true;
    }
    // The point is beside e's picture, within its touch area: e takes it unless another control that
    // takes presses now (alive, not frozen under a popup) has it nearer. Equal distances go to the
    // control drawn on top: the smaller depth, and at equal depth the one made later.
    const weighing_scope scope;
    for (const eng::entity* o : eng::world().live()) {
        if (o == &e || o->frozen() || !dynamic_cast<const touch_target*>(o)) continue;
        asked_distance = 0;
        if (!o->hit(px, py)) continue;
        if (asked_distance < mine) return false;
        if (asked_distance > mine) continue;
        if (o->depth < e.depth || (o->depth == e.depth && o->id() > e.id())) return false;
    }
    return true;
}
