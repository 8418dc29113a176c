// The frame loop, scenes and the entity list.
#include "engine/game.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/audio.h"
#include "engine/gfx.h"
#include "engine/http.h"
#include "engine/options.h"
#include "engine/service_events.h"

namespace eng {
namespace {

// Runs the game one frame at a time: replies and callbacks go out first, then alarms, input, steps
// and animation, then the picture, and last the removal of dead entities and any scene change. The
// game's list owns the entities and an index finds them by id. destroy() only marks an entity, and
// scene changes are only requests, so a handler can ask for either in the middle of a phase
// without freeing what the loop is walking. Frozen entities still get replies and callbacks but
// are left out of the other handlers and of drawing.
game* running = nullptr;

// "menu_game" from the mangled name of a type; namespaces are dropped.
std::string readable_type(const char* mangled) {
    // adopt asks for a name with every entity made, so each mangled name is worked out once and
    // kept.
    static std::unordered_map<std::string, std::string> cache;
    auto it = cache.find(mangled);
    if (it != cache.end()) return it->second;
    int status = 0;
    // The returned buffer comes from malloc and must be released with free; on failure the mangled
    // name itself is used.
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && d) ? d : mangled;
    std::free(d);
    // Drop template arguments' trailing part only after the last "::" outside of them.
    int level = 0;
    // Start of the last part outside brackets: "eng::list<a::b>" cuts at 5 and gives "list<a::b>",
    // since the inner "::" stands at level 1.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<' || c == '(') ++level;
        else if (c == '>' || c == ')') --level;
        else if (level == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
    }
    name = name.substr(cut);
    cache.emplace(mangled, name);
    return name;
}

std::string number_text(double v) {
    // to_chars writes the shortest text that reads back as the same double, whatever the locale;
    // 64 characters are ample for it.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Leaves `out` alone unless the whole text is a number of its type.
template <class T>
bool parse_number(const std::string& text, T& out) {
    T v{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that does not fit, so the end check is what refuses
    // "12px", or "1.5" for an int.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = v;
    return true;
}

}  // namespace

key key_from_name(const char* name) {
    struct named {
        const char* name;
        key k;
    };
    static const named table[] = {{"back", key::back},   {"up", key::up},       {"down", key::down},
                                  {"left", key::left},   {"right", key::right}, {"enter", key::enter},
                                  {"T", key::t},         {"t", key::t},         {"P", key::p},
                                  {"p", key::p}};
    // The comparison is exact, so "Back" is unknown; the key::none it gives is dropped by
    // build_input.
    for (const auto& n : table)
        if (std::strcmp(n.name, name) == 0) return n.k;
    return key::none;
}

launch_options& options() {
    static launch_options o;
    return o;
}

game& world() {
    if (!running) throw std::logic_error("no game is running");
    return *running;
}

entity::entity() {
    // -1 is an idle alarm; the countdown in run_frame touches only those above 0.
    alarm.fill(-1);
    // The table holds addresses of this entity's own members, valid as long as it lives. This
    // constructor runs before a derived one, so a derived type's own exposure of a name comes
    // later and wins in find_field.
    expose("x", &x);
    expose("y", &y);
    expose("xstart", &xstart);
    expose("ystart", &ystart);
    expose("depth", &depth);
    expose("visible", &visible);
    expose("sprite", &sprite);
    expose("frame", &frame);
    expose("frame_speed", &frame_speed);
    expose("xscale", &xscale);
    expose("yscale", &yscale);
    expose("angle", &angle);
    expose("alpha", &alpha);
    expose("colour", &colour);
}

void entity::on_draw() {
    if (!sprite.empty()) draw_sprite(sprite, frame, x, y, xscale, yscale, angle, colour, alpha);
}

bool entity::hit(double px, double py) const {
    double left, top, right, bottom;
    // A positive hit_w replaces the sprite's box: it is centred on the position and ignores the
    // scale, but still turns with the angle.
    if (hit_w > 0) {
        left = -hit_w / 2;
        right = hit_w / 2;
        top = -hit_h / 2;
        bottom = hit_h / 2;
    } else {
        if (sprite.empty()) return false;
        const sprite_info* s = sprite_get(sprite);
        // An unknown sprite is drawn as a 32×32 box centred on the entity; it answers there too.
        double w = s ? s->width : 32, h = s ? s->height : 32;
        double ox = s ? s->xorigin : 16, oy = s ? s->yorigin : 16;
        left = -ox * xscale;
        right = (w - ox) * xscale;
        top = -oy * yscale;
        bottom = (h - oy) * yscale;
        // A negative scale swaps the edges: width 100, origin 20 and xscale -1 give left 20 and
        // right -80, a range no point could fall in.
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Back into the entity's unturned frame; the picture is turned counter-clockwise on a y-down screen.
    const double a = angle * M_PI / 180.0;
    // At angle 90 a point 10 above the position (dx 0, dy -10) gives lx 10, ly 0: the picture's
    // right side, which the turn has brought to the top.
    const double dx = px - x, dy = py - y;
    const double lx = dx * std::cos(a) - dy * std::sin(a);
    const double ly = dx * std::sin(a) + dy * std::cos(a);
    return lx >= left && lx <= right && ly >= top && ly <= bottom;
}

void entity::destroy() {
    // The mark is set before the hook runs, so a destroy() from inside on_destroy returns here and
    // the hook runs once. The memory stays until sweep or clear_entities.
    if (dead_) return;
    dead_ = true;
    on_destroy();
}

void entity::expose(const std::string& name, double* v) { fields_.emplace_back(name, v); }
void entity::expose(const std::string& name, int* v) { fields_.emplace_back(name, v); }
void entity::expose(const std::string& name, bool* v) { fields_.emplace_back(name, v); }
void entity::expose(const std::string& name, std::string* v) { fields_.emplace_back(name, v); }

const entity::field_ptr* entity::find_field(const std::string& name) const {
    // Later exposures of a name win, so a type may republish a built-in under its own meaning.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

std::optional<std::string> entity::field(const std::string& name) const {
    const field_ptr* f = find_field(name);
    if (!f) return std::nullopt;
    if (auto d = std::get_if<double*>(f)) return number_text(**d);
    if (auto i = std::get_if<int*>(f)) return std::to_string(**i);
    if (auto b = std::get_if<bool*>(f)) return std::string(**b ? "1" : "0");
    return *std::get<std::string*>(*f);
}

bool entity::set_field(const std::string& name, const std::string& value) {
    const field_ptr* f = find_field(name);
    if (!f) return false;
    if (auto d = std::get_if<double*>(f)) return parse_number(value, **d);
    if (auto i = std::get_if<int*>(f)) return parse_number(value, **i);
    if (auto b = std::get_if<bool*>(f)) {
        // Takes just the two texts that field() gives for a bool; on any other the member keeps
        // its value.
        if (value != "0" && value != "1") return false;
        **b = value == "1";
        return true;
    }
    *std::get<std::string*>(*f) = value;
    return true;
}

game::game() {
    // The game made last is the one world() returns.
    running = this;
    // The installed audio, HTTP and store/ad services, whatever backends the executable put behind them.
    hooks.audio_frame = [] { audio().update_frame(1.0 / frame_rate); };
    // The mixer is looked up at each call, so one installed after the game was made is the one
    // used.
    hooks.audio_pause = [] { audio().pause_all(); };
    hooks.audio_resume = [] { audio().resume_all(); };
    hooks.http_busy = [] { return http().in_flight(); };
    hooks.http_poll = [] {
        std::vector<http_event> out;
        for (auto& r : http().poll()) out.push_back({r.id, r.status, std::move(r.result)});
        return out;
    };
    hooks.callback_poll = [] {
        // The services move on before the drain, so events queued by that step go out in this same
        // frame.
        services_update_frame();
        return service_events_drain();
    };
}

game::~game() {
    // Entities end while world() still answers, as their on_destroy may call it. The pointer is
    // then cleared only if no newer game has taken it over.
    clear_entities();
    if (running == this) running = nullptr;
}

void game::add_scene(const std::string& name, scene_builder build) {
    // Adding a known name again replaces its builder but keeps its place in the order.
    if (!scenes_.count(name)) order_.push_back(name);
    scenes_[name] = std::move(build);
}

void game::goto_scene(const std::string& name) {
    // An unknown name is ignored and leaves an earlier request standing; otherwise the last
    // request of a frame wins.
    if (!scenes_.count(name)) return;
    change_ = change::go;
    change_to_ = name;
}

void game::next_scene() {
    auto it = std::find(order_.begin(), order_.end(), scene_);
    // Does nothing in the last scene or in one that is not in the order; there is no wrap to the
    // first.
    if (it == order_.end() || it + 1 == order_.end()) return;
    change_ = change::go;
    change_to_ = *(it + 1);
}

void game::restart_scene() {
    if (scene_.empty()) return;
    change_ = change::restart;
    change_to_ = scene_;
}

void game::restart_game() { change_ = change::restart_game; }

void game::adopt(std::unique_ptr<entity> e, double x, double y, const char* mangled) {
    entity* raw = e.get();
    raw->id_ = next_id_++;
    raw->type_ = readable_type(mangled);
    // Set after construction, so a position chosen in the entity's constructor is overwritten.
    raw->x = raw->xstart = x;
    raw->y = raw->ystart = y;
    list_.push_back(std::move(e));
    by_id_[raw->id_] = raw;
    raw->created_ = true;
    // Runs last, when the entity is listed, indexed and placed, so on_create can find itself by id
    // and make further entities.
    raw->on_create();
}

entity* game::first_named(const std::string& type) const {
    // adopt appends and sweep keeps the order, so this is the oldest live entity of that type.
    for (const auto& e : list_)
        if (!e->dead_ && e->type_ == type) return e.get();
    return nullptr;
}

entity* game::find(entity_id id) const {
    auto it = by_id_.find(id);
    // A destroyed entity stays in the index until sweep, so the mark has to be checked here.
    if (it == by_id_.end() || it->second->dead_) return nullptr;
    return it->second;
}

std::vector<entity*> game::live() const {
    // A copy, frozen entities included, so the caller may make or destroy entities while walking
    // it; the pointers hold until the dead are freed.
    std::vector<entity*> out;
    for (const auto& e : list_)
        if (!e->dead_) out.push_back(e.get());
    return out;
}

void game::freeze_except(const std::vector<const entity*>& keep) {
    // Sets the flag both ways: an entity in `keep` is thawed even if an earlier call froze it.
    for (const auto& e : list_)
        if (!e->dead_) e->frozen_ = std::find(keep.begin(), keep.end(), e.get()) == keep.end();
}

void game::unfreeze_all() {
    for (const auto& e : list_) e->frozen_ = false;
}

void game::build_input() {
    // These last one frame; the position and `held` carry over from the frame before.
    input_.pressed = input_.released = false;
    input_.wheel = 0;
    input_.keys.clear();
    // At most one change of the finger per frame: a press and its release in the same frame would
    // skip the hold, so the release waits for the next frame.
    bool changed = false;
    std::size_t i = 0;
    for (; i < pending_input_.size(); ++i) {
        const input_event& ev = pending_input_[i];
        // The rest of the queue waits in order: down, move, up, key arriving together give down
        // and move in this frame, up and key in the next.
        if ((ev.kind == input_event::pointer_down || ev.kind == input_event::pointer_up) && changed) break;
        switch (ev.kind) {
        case input_event::pointer_move:
            input_.x = ev.x;
            input_.y = ev.y;
            break;
        case input_event::pointer_down:
            input_.x = ev.x;
            input_.y = ev.y;
            // A second press while held only moves the pointer and does not use up the frame's one
            // change.
            if (!input_.held) {
                input_.held = input_.pressed = true;
                changed = true;
            }
            break;
        case input_event::pointer_up:
            input_.x = ev.x;
            input_.y = ev.y;
            if (input_.held) {
                input_.held = false;
                input_.released = true;
                changed = true;
            }
            break;
        case input_event::key_down:
            if (ev.k != key::none) input_.keys.push_back(ev.k);
            break;
        case input_event::wheel_turn:
            input_.wheel += ev.wheel;
            break;
        }
    }
    pending_input_.erase(pending_input_.begin(), pending_input_.begin() + static_cast<std::ptrdiff_t>(i));
}

void game::clear_entities() {
    // Removal hooks may look at the others, so everything is marked before anything is freed.
    std::vector<entity*> ending;
    // Gathered first because an on_destroy may add entities, which could move the list's storage
    // under a running loop.
    for (const auto& e : list_)
        if (!e->dead_) ending.push_back(e.get());
    for (entity* e : ending) e->destroy();
    list_.clear();
    by_id_.clear();
    particles_clear();
}

void game::set_scene_gate(std::function<bool(const std::string&)> ready, std::string waiting) {
    gate_ready_ = std::move(ready);
    gate_waiting_ = std::move(waiting);
}

void game::build_scene(const std::string& asked) {
    std::string name = asked;
    // Building the waiting scene itself leaves waiting_for_ alone, so restarting it does not
    // forget the scene it waits for.
    if (asked != gate_waiting_) {
        waiting_for_.clear();
        // If the waiting scene was not added, the asked one is built even though it is not ready.
        if (!scene_ready(asked) && scenes_.count(gate_waiting_)) {
            waiting_for_ = asked;
            name = gate_waiting_;
        }
    }
    // The old entities end while scene_ still names their scene; the builder below already sees
    // the new name.
    clear_entities();
    scene_ = name;
    auto it = scenes_.find(name);
    if (it != scenes_.end() && it->second) it->second(*this);
    if (renderer* r = current_renderer()) {
        // Holds the sprites set by the time the builder returns; unknown ones are skipped, and a
        // sprite used by three entities appears three times.
        std::vector<const sprite_info*> shown;
        for (const auto& e : list_)
            if (!e->dead_ && !e->sprite.empty())
                if (const sprite_info* s = sprite_get(e->sprite)) shown.push_back(s);
        r->scene_built(name, shown);
    }
}

void game::apply_scene_change() {
    change c = change_;
    std::string to = change_to_;
    // Cleared before building, so a request made by the builder or an on_destroy survives and is
    // applied at the end of a frame.
    change_ = change::none;
    switch (c) {
    case change::none:
        return;
    case change::go:
    case change::restart:
        build_scene(to);
        return;
    case change::restart_game:
        // Entities end before on_restart_, so their hooks see the state it has not yet touched.
        // When a scene follows, build_scene clears again, so entities made in on_restart_ do not
        // last.
        clear_entities();
        if (on_restart_) on_restart_();
        if (!order_.empty()) build_scene(order_.front());
        return;
    }
}

void game::sweep() {
    auto dead = [](const std::unique_ptr<entity>& e) { return e->dead_; };
    // The ids are read while the entities still exist; the erase below frees them.
    for (const auto& e : list_)
        if (e->dead_) by_id_.erase(e->id_);
    list_.erase(std::remove_if(list_.begin(), list_.end(), dead), list_.end());
}

void game::draw() {
    renderer* r = current_renderer();
    if (!r) return;
    r->begin_frame();
    // The order is kept between frames, so a frame allocates nothing to sort.
    draw_order_.clear();
    // Freezing hides an entity as well as stopping it.
    for (const auto& e : list_)
        if (!e->dead_ && !e->frozen_ && e->visible) draw_order_.push_back(e.get());
    // Greater depth is drawn first and so lies behind. The sort is stable, so at equal depth the
    // newer entity covers the older.
    std::stable_sort(draw_order_.begin(), draw_order_.end(),
                     [](const entity* a, const entity* b) { return a->depth > b->depth; });
    // An on_draw may destroy an entity later in the order; it is still allocated, so its mark can
    // be tested.
    for (entity* e : draw_order_)
        if (!e->dead_) e->on_draw();
    particles_draw();
    r->end_frame();
}

void game::run_frame(double real_seconds) {
    // Only stored here: alarms and animation below count frames, not seconds.
    frame_seconds_ = real_seconds;
    ++frames_;
    // The first scene is built in the first frame, which leaves time to add scenes after the game
    // is constructed.
    if (!started_) {
        started_ = true;
        if (!order_.empty()) build_scene(order_.front());
    }

    // Every phase walks the list as it stood when the phase began; entities made during a phase join
    // from the next one, and destroyed ones take no further handler.
    auto each_active = [this](auto&& fn) {
        const std::size_t n = list_.size();
        // Walked by index because a handler that makes an entity may move the list's storage. The
        // marks are read at each entity's turn, so one destroyed earlier in the phase is skipped.
        for (std::size_t i = 0; i < n && i < list_.size(); ++i) {
            entity* e = list_[i].get();
            if (!e->dead_ && !e->frozen_) fn(e);
        }
    };
    auto each_live = [this](auto&& fn) {
        const std::size_t n = list_.size();
        for (std::size_t i = 0; i < n && i < list_.size(); ++i) {
            entity* e = list_[i].get();
            if (!e->dead_) fn(e);
        }
    };

    // Replies and callbacks reach frozen entities too, so a reply is never lost behind a popup.
    if (hooks.http_poll)
        for (auto& r : hooks.http_poll()) pending_http_.push_back(std::move(r));
    if (hooks.callback_poll)
        for (auto& m : hooks.callback_poll()) pending_callbacks_.push_back(std::move(m));
    std::vector<http_event> replies;
    // Swapped out first, so anything queued while handlers run waits for the next frame.
    replies.swap(pending_http_);
    for (const auto& r : replies) each_live([&](entity* e) { e->on_http(r); });
    bool taker = false;
    each_live([&](entity* e) { taker = taker || e->takes_callbacks(); });
    std::vector<callback_map> calls;
    // Callbacks pile up until some live entity takes them, and then go to every live entity, not
    // just the taker.
    if (taker) calls.swap(pending_callbacks_);
    for (const auto& m : calls) each_live([&](entity* e) { e->on_callback(m); });

    each_active([](entity* e) {
        for (int i = 0; i < static_cast<int>(e->alarm.size()); ++i) {
            // An alarm set to 3 fires in the third pass. If alarm 0's handler sets alarm 1 to 1,
            // that one fires in this same pass, as the loop reaches it next.
            if (e->alarm[i] > 0 && --e->alarm[i] == 0) {
                // Made idle before the handler, so that on_alarm can set the same alarm again.
                e->alarm[i] = -1;
                e->on_alarm(i);
                if (e->dead_) return;
            }
        }
    });

    // Handlers above this point still see the last frame's input.
    build_input();
    for (key k : input_.keys) each_active([&](entity* e) { e->on_key(k); });
    const double px = input_.x, py = input_.y;
    if (input_.pressed)
        each_active([&](entity* e) {
            if (e->hit(px, py)) e->on_press();
            // on_press may have destroyed or frozen this entity, so both marks are tested again.
            if (!e->dead_ && !e->frozen_) e->on_global_press();
        });
    // A press sets `held` too, so its frame runs on_hold after on_press; the frame of the release
    // runs no hold.
    if (input_.held)
        each_active([&](entity* e) {
            if (e->hit(px, py)) e->on_hold();
            if (!e->dead_ && !e->frozen_) e->on_global_hold();
        });
    if (input_.released)
        each_active([&](entity* e) {
            if (e->hit(px, py)) e->on_release();
            if (!e->dead_ && !e->frozen_) e->on_global_release();
        });

    each_active([](entity* e) { e->on_step(); });

    each_active([](entity* e) {
        if (e->sprite.empty() || e->frame_speed == 0) return;
        const double n = sprite_frames(e->sprite);
        e->frame += e->frame_speed;
        if (e->frame >= n) {
            // Keeps the fraction: with 4 frames, 3.5 moved by 1 gives 4.5 and wraps to 0.5. The
            // end handler runs once even if several rounds were passed.
            e->frame = std::fmod(e->frame, n);
            e->on_animation_end();
        } else if (e->frame < 0) {
            e->frame = std::fmod(e->frame, n) + n;
            // With 4 frames, 0 moved by -4 gives a remainder of 0, plus 4 is 4, one past the last
            // frame; it becomes 0.
            if (e->frame >= n) e->frame = 0;
            e->on_animation_end();
        }
    });

    each_active([](entity* e) { e->on_end_step(); });
    particles_step();

    draw();

    if (hooks.audio_frame) hooks.audio_frame();
    // Freed only after drawing, once no phase is walking the list.
    sweep();
    // Comes after drawing, so the old scene's frame is shown whole and the new scene's entities
    // first act in the next one.
    apply_scene_change();
    // Kept at the very end, so the next frame's handlers can take the pointer's movement as x -
    // prev_x.
    input_.prev_x = input_.x;
    input_.prev_y = input_.y;
}

}  // namespace eng
