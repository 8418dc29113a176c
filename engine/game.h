// The 2D runtime: named scenes in order, entities with per-frame handlers, and the frame loop that runs them.
// Within a frame: queued HTTP replies and store/ad callbacks, alarms, input handlers, every step, animation,
// every end-of-frame step, then drawing in depth order (larger depth drawn first, so smaller depth is on
// top; equal depths in creation order), particles above the scene, then removal of destroyed entities and
// any scene change asked for during the frame.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/input.h"
#include "engine/screen.h"

namespace eng {

// The scene frame rate F: the game logic runs exactly this many frames per second.
constexpr int frame_rate = 60;

using entity_id = std::uint64_t;

// One finished HTTP request: its handle, 0 done / below 0 failed, and the body.
struct http_event {
    long long id = 0;
    int status = 0;
    std::string result;
};

// A store or ad callback: key → text, "type" names the outcome.
using callback_map = std::map<std::string, std::string>;

class game;

// A thing in the scene. Derive from it, override the handlers you need, set fields in on_create.
class entity {
public:
    entity();
    virtual ~entity() = default;
    entity(const entity&) = delete;
    entity& operator=(const entity&) = delete;

    // Runs once when the entity is made, with x, y and the game already set.
    virtual void on_create() {}
    // Runs once per frame.
    virtual void on_step() {}
    // Runs once per frame after every entity's step.
    virtual void on_end_step() {}
    // Draws the entity; by default its sprite as it stands.
    virtual void on_draw();
    // The finger went down on the entity this frame.
    virtual void on_press() {}
    // Every frame the finger is down over the entity.
    virtual void on_hold() {}
    // The finger went up over the entity this frame.
    virtual void on_release() {}
    // The finger went down anywhere this frame.
    virtual void on_global_press() {}
    // Every frame the finger is down anywhere.
    virtual void on_global_hold() {}
    // The finger went up anywhere this frame.
    virtual void on_global_release() {}
    // A key was pressed this frame.
    virtual void on_key(key) {}
    // Alarm `index` ran down to zero this frame.
    virtual void on_alarm(int /*index*/) {}
    // The animation passed its last frame and wrapped to the first.
    virtual void on_animation_end() {}
    // An HTTP reply arrived; every live entity sees every reply.
    virtual void on_http(const http_event&) {}
    // A store or ad callback arrived; every live entity sees it.
    virtual void on_callback(const callback_map&) {}
    // True for an entity that receives store and ad callbacks: while none is alive (the loading and
    // waiting scenes) callbacks wait for one instead of being lost.
    virtual bool takes_callbacks() const { return false; }
    // Runs when the entity is removed, by destroy() or by the end of its scene.
    virtual void on_destroy() {}

    // True when (px, py) is on the entity; by default inside its sprite's frame, scaled and turned,
    // or inside hit_w × hit_h centred on x, y when hit_w > 0.
    virtual bool hit(double px, double py) const;

    double x = 0, y = 0;
    double xstart = 0, ystart = 0;  // where it was made
    double depth = 0;
    bool visible = true;

    std::string sprite;  // the sprite's name, empty for none
    double frame = 0;    // current animation frame, fractional
    double frame_speed = 1;  // frames advanced per game frame
    double xscale = 1, yscale = 1;
    double angle = 0;  // degrees, counter-clockwise
    double alpha = 1;
    int colour = 0xffffff;  // tint, red in the lowest byte

    double hit_w = 0, hit_h = 0;  // an explicit hit box instead of the sprite's

    // Frame timers: a positive value counts down by one per frame and fires on_alarm at zero; -1 is off.
    std::array<int, 12> alarm;

    // Marks the entity for removal at the end of the frame; it takes no further handlers.
    void destroy();
    bool alive() const { return !dead_; }
    bool frozen() const { return frozen_; }
    entity_id id() const { return id_; }
    // The type's name, as the driver and the entity list show it ("menu_game").
    const std::string& type_name() const { return type_; }

    // Publishes a field to the driver under a name (`get menu_game.c`).
    void expose(const std::string& name, double* v);
    void expose(const std::string& name, int* v);
    void expose(const std::string& name, bool* v);
    void expose(const std::string& name, std::string* v);
    // A published field as text (numbers in their shortest exact form); x, y, depth, visible, frame, ... are
    // always there.
    std::optional<std::string> field(const std::string& name) const;
    // Sets a published field from text; false when there is none or the text does not fit its type.
    bool set_field(const std::string& name, const std::string& value);

private:
    friend class game;
    using field_ptr = std::variant<double*, int*, bool*, std::string*>;
    std::vector<std::pair<std::string, field_ptr>> fields_;
    const field_ptr* find_field(const std::string& name) const;
    entity_id id_ = 0;
    std::string type_;
    bool dead_ = false;
    bool frozen_ = false;
    bool created_ = false;
};

// Points the loop at the services other modules provide; a new game points them at the installed
// audio(), http() and store/ad services. Each may be replaced or emptied.
struct loop_hooks {
    std::function<std::vector<http_event>()> http_poll;        // finished requests, once per frame
    std::function<bool()> http_busy;                          // a request is in flight
    std::function<std::vector<callback_map>()> callback_poll;  // store and ad callbacks, once per frame
    std::function<void()> audio_frame;                        // advance the mixer by one frame
    std::function<void()> audio_pause, audio_resume;          // the window lost or regained focus
    // The page came back after being hidden for the given seconds of wall time (a minute or more), its
    // frames stopped meanwhile; called at the start of the next frame.
    std::function<void(double)> shown_after;
};

// The running game: scenes, entities, input and the frame loop.
class game {
public:
    using scene_builder = std::function<void(game&)>;

    game();
    ~game();
    game(const game&) = delete;
    game& operator=(const game&) = delete;

    // Adds a scene at the end of the scene order; the first one added is where the game starts.
    void add_scene(const std::string& name, scene_builder build);
    // Goes to the named scene at the end of this frame.
    void goto_scene(const std::string& name);
    // Goes to the scene after the current one in the order (the last one stays) at the end of this frame.
    void next_scene();
    // Rebuilds the current scene from nothing at the end of this frame.
    void restart_scene();
    // Ends every scene and starts again from the first, calling the restart hook, at the end of this frame.
    void restart_game();
    // The current scene's name ("" before the first frame).
    const std::string& scene() const { return scene_; }
    // Puts off a scene whose files are not all there yet (the browser fetches them after the menu): while
    // ready(scene) is false the scene `waiting` is built in its place, and goes on to it once it is true.
    void set_scene_gate(std::function<bool(const std::string&)> ready, std::string waiting);
    // Whether every file of the scene is there; always true without a gate.
    bool scene_ready(const std::string& name) const { return !gate_ready_ || gate_ready_(name); }
    // The scene the waiting scene stands in for; "" when none.
    const std::string& waiting_for() const { return waiting_for_; }
    const std::vector<std::string>& scene_order() const { return order_; }

    // Makes an entity of type T at (x, y); on_create runs before this returns. It takes part in a phase
    // of the frame only from the next phase on.
    template <class T, class... A>
    T* create(double x, double y, A&&... args) {
        static_assert(std::is_base_of_v<entity, T>);
        auto e = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = e.get();
        adopt(std::move(e), x, y, typeid(T).name());
        return raw;
    }

    // The first live entity of type T (or derived from it) in creation order, frozen ones included.
    template <class T>
    T* first() const {
        for (const auto& e : list_)
            if (!e->dead_)
                if (auto p = dynamic_cast<T*>(e.get())) return p;
        return nullptr;
    }
    template <class T>
    bool exists() const { return first<T>() != nullptr; }
    // Every live entity of type T in creation order; a snapshot, safe to create or destroy while walking it.
    template <class T>
    std::vector<T*> each() const {
        std::vector<T*> out;
        for (const auto& e : list_)
            if (!e->dead_)
                if (auto p = dynamic_cast<T*>(e.get())) out.push_back(p);
        return out;
    }
    // The first live entity whose type is named so.
    entity* first_named(const std::string& type) const;
    // The live entity with this id, or null.
    entity* find(entity_id id) const;
    // Every live entity in creation order.
    std::vector<entity*> live() const;

    // Freezes every live entity except the given ones; frozen entities neither step, draw nor take input.
    // Entities made after the freeze are not frozen.
    void freeze_except(const std::vector<const entity*>& keep);
    // Unfreezes every entity.
    void unfreeze_all();

    // The input of this frame.
    const input_state& input() const { return input_; }
    // The real duration of the last frame in seconds (1/60 in headless runs).
    double frame_seconds() const { return frame_seconds_; }
    // Frames run since start.
    std::uint64_t frame_count() const { return frames_; }

    // Called when the player closes the window, before the game ends (the game saves here).
    void set_on_quit(std::function<void()> f) { on_quit_ = std::move(f); }
    // Called when the whole game restarts, before the first scene is built again.
    void set_on_restart(std::function<void()> f) { on_restart_ = std::move(f); }
    // Runs the quit hook; the backends call it when the window closes.
    void run_quit_hook() {
        if (on_quit_) on_quit_();
    }
    // Ends the game after this frame with the exit code.
    void quit(int code = 0) {
        quit_ = true;
        exit_code_ = code;
    }
    bool quitting() const { return quit_; }
    int exit_code() const { return exit_code_; }

    loop_hooks hooks;

    // Backend side: queue raw input, replies and callbacks for the next frame.
    void push_input(const input_event& ev) { pending_input_.push_back(ev); }
    void push_http(http_event ev) { pending_http_.push_back(std::move(ev)); }
    void push_callback(callback_map m) { pending_callbacks_.push_back(std::move(m)); }
    // Runs one frame; real_seconds is the measured length of the previous one.
    void run_frame(double real_seconds = 1.0 / frame_rate);
    // Draws the scene as it stands, the frame's last phase, without running anything of it.
    void draw();

private:
    void adopt(std::unique_ptr<entity> e, double x, double y, const char* mangled);
    void build_input();
    void apply_scene_change();
    void build_scene(const std::string& name);
    void clear_entities();
    void sweep();

    std::vector<std::string> order_;
    std::unordered_map<std::string, scene_builder> scenes_;
    std::string scene_;
    enum class change { none, go, restart, restart_game };
    change change_ = change::none;
    std::string change_to_;
    bool started_ = false;
    std::function<bool(const std::string&)> gate_ready_;
    std::string gate_waiting_, waiting_for_;

    std::vector<std::unique_ptr<entity>> list_;
    std::vector<entity*> draw_order_;
    std::unordered_map<entity_id, entity*> by_id_;
    entity_id next_id_ = 1;

    std::vector<input_event> pending_input_;
    std::vector<http_event> pending_http_;
    std::vector<callback_map> pending_callbacks_;
    input_state input_;

    double frame_seconds_ = 1.0 / frame_rate;
    std::uint64_t frames_ = 0;
    std::function<void()> on_quit_, on_restart_;
    bool quit_ = false;
    int exit_code_ = 0;
};

// The running game; there is one at a time.
game& world();

}  // namespace eng
