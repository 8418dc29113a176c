// The arcade run, room_game: the fighter breaks obstacles with three blows through three arenas while a
// chaser closes in from behind; the pause overlay and the posters found along the way.
#pragma once
#include <string>
#include <vector>

#include "engine/game.h"
#include "core/named_state.h"
#include "engine/gfx.h"
#include "ui/button.h"
#include "ui/popup.h"

// One arena of the run, indexed by the transient `phase`.
struct run_arena {
    double y_floor;                   // where everyone stands
    double x_snag;                    // where obstacles stop
    std::vector<double> hitpoints;    // hit points of each obstacle, in the order they come
    double scale;                     // size of the fighter, the obstacles and the chaser
    double snag_distance;             // how far before an obstacle the fighter stops
    double exit_margin;               // how far past the screen a broken obstacle flies
    std::string chaser;               // "nurse", "knight" or "bodybuilder"
    std::string chaser_walk, chaser_attack;  // its two animations
    bool chaser_awake;                // the chaser moves from the start
    std::string backdrop;             // the backdrop set
    std::string snags;                // the obstacle set, frame = number of the obstacle
};

// The arena of a phase (0, 1 or 2; anything else is clamped into that range).
const run_arena& run_arena_of(double phase);

// A poster placed along an arena, at its place in the arena's world before any scrolling.
struct run_poster_place {
    int arena, number;
    double x, y;
};
// The seven posters in the order they are found.
const std::vector<run_poster_place>& run_poster_places();

// Energy a blow button regains per second at recovery level i: i·50 / (5 + 5·i) / 2.
double run_refill_per_second(double i);
// Energy a blow of unboosted damage d costs at stamina level s: d·100 / (5 + 5·s) / 2.
double run_blow_cost(double d, double s);
// The colour of an obstacle's hit-point bar: red 255 − c, green c, with c = 255·hitpoint/hitpoint_full
// held within 0..255.
int run_bar_colour(double hitpoint, double hitpoint_full);

// Every obstacle loses the amount of hit points and its bar takes the new colour.
void sc_do_hit(double amount);
// The run is lost: save, then back to the menu.
void sc_lose();

// What a run has brought so far, counted from its first arena on: the experience and gems it gave, the
// best score before it, and whether a blow button ran dry in the arena now in play.
struct run_tally {
    double xp = 0, gems = 0;
    double best_before = 0;
    bool dry = false;
};
run_tally& run_tally_now();

// Why a run was lost, as its summary tells it: the blows' stamina ran dry, the player's energy ran out
// (the fighter tired), or neither and the chaser was simply faster.
enum class run_loss : int { stamina = 0, energy = 1, slow = 2 };
run_loss run_loss_reason(double player_energy, bool dry);
// The gap in px between the chaser and the point where he catches the fighter, as whole metres of
// 100 px, rounded up, at least 1.
double run_chaser_metres(double gap);

// The run at a glance: obstacles broken and the best at the top, the chaser's marker at the left edge
// while he is awake and off-screen, and a summary over the fighter's fall once the run is lost.
struct game_glance : eng::entity {
    double shown_count = -1, shown_best = -1;  // what the two boxes were made from
    std::string count_text, best_text;          // shaped
    double marker_gap = -1;                     // px to the catch while the marker shows, else −1
    std::string marker_text;                    // shaped metres
    double marker_metres = -1;
    double summary_timer = 0;  // frames since the catch, 0 before
    named_state<run_loss> loss = run_loss::slow;
    std::string summary_title, summary_score, summary_best, summary_gain, summary_reason, summary_hint;  // shaped

    void on_create() override;
    void on_step() override;
    void on_draw() override;
    // Writes the summary's lines from the tally at the catch.
    void make_summary();
};

// Builds room_game: global and controller, then the run's controller, which sets up the arena.
void run_build_scene(eng::game& g);

// The run's controller: sets the arena up when made and holds its numbers.
struct game_controller : eng::entity {
    double y_floor = 400;
    double x_snag = 600;
    double snag_current = 0;  // the obstacle of the arena now in play, from 0
    double snag_number = 0;
    std::vector<double> snag_hitpoint;

    void on_create() override;
    void on_draw() override {}
};

// The fighter's states: walking in, ready, striking, walking in place while the next obstacle scrolls in,
// walking out of the arena, dying, tired.
enum class fighter_state : int {
    in = 0,
    ready = 1,
    striking = 2,
    walking_in_place = 3,
    out = 4,
    dying = 5,
    tired = 6,
};

// The fighter.
struct game_player : eng::entity {
    named_state<fighter_state> state = fighter_state::in;
    double spd_walk = 5;
    double idle_t = 0;
    double idle_time = 5.0 * eng::frame_rate;
    double snag_distance = 120;

    void on_create() override;
    void on_step() override;
    // Shows an animation from frame 0 at the given speed.
    void show(const std::string& animation, double speed);
};

// An obstacle's states.
enum class snag_state : int { scrolling_in = 0, standing = 1, flying_off = 2 };

// An obstacle standing in the fighter's way.
struct game_snag : eng::entity {
    named_state<snag_state> state = snag_state::scrolling_in;
    double hitpoint = 0, hitpoint_full = 0;
    int bar_color = 0x00ff00;
    double snag_distance = 100;

    void on_create() override;
    void on_step() override;
    // The obstacle, and while it stands its hit-point box at the top left.
    void on_draw() override;
};

// A blow button, told apart by its frame: 0 punch, 1 kick, 2 head-butt.
struct game_hit_button : touch_control<eng::entity> {
    double energy = 0, energy_full = 0;
    double damage[3] = {0, 0, 0};  // each blow's damage, boosted when the button is made (damage_punch, …)

    explicit game_hit_button(int blow) { frame = blow; }
    // The blow of the button.
    int blow() const { return static_cast<int>(frame); }

    void on_create() override;
    void on_step() override;
    // Acts on the press itself.
    void on_press() override;
    void on_draw() override;
    // Hands the stamina left on to the next arena.
    void on_destroy() override;
};

// The backdrop: two pictures of the arena's set side by side, scrolled with the world.
struct game_bg : eng::entity {
    void on_create() override;
    void on_draw() override;
};

// The chaser's states, and whether he moves yet: the nurse sleeps until the first blow.
enum class chaser_state : int { approaching = 0, attacking = 1 };
enum class chaser_wake : int { asleep = 0, awake = 1 };

// The chaser: the nurse, the knight or the bodybuilder by arena.
struct game_nurse : eng::entity {
    named_state<chaser_wake> active = chaser_wake::asleep;
    named_state<chaser_state> state = chaser_state::approaching;
    double spd_walk = 1.5;

    void on_create() override;
    void on_step() override;
};

// The pause overlay: the run frozen under a darkened picture of the screen, with resume and menu buttons.
struct game_pause : eng::entity {
    popup_state_field pause = popup_state::closed;  // closed while the run runs
    std::string pause_text;
    menu_popup popup;

    void on_create() override;
    void on_step() override;
    void on_key(eng::key k) override;
    void on_draw() override;
    void on_destroy() override;
};

// Opens the pause overlay; there only from the fifth tutorial step on.
struct ui_pause : button {
    void on_create() override;
    void on_click() override;
};

// The overlay's two buttons pop in over a second.
struct pause_board_button : button {
    double grow_timer = 0;
    void on_create() override;
    void on_button_step() override;
};
// Closes the overlay.
struct ui_resume : pause_board_button {
    void on_create() override;
    void on_click() override;
};
// Leaves the run for the menu.
struct ui_menu : pause_board_button {
    void on_create() override;
    void on_click() override;
};

// A poster's states.
enum class poster_state : int { waiting = 0, flying_off = 1 };

// A poster along the arena: flies off once the world has scrolled it past the fighter, and is collected
// the first time.
struct game_poster : eng::entity {
    double number = 0;
    named_state<poster_state> state = poster_state::waiting;
    double m_timer = 0;
    double xs = 0;

    explicit game_poster(int n) { number = n; }
    void on_create() override;
    void on_step() override;
};
