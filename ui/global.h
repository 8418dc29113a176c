// The two entities of every scene of play: global (world clock, message board, tutorial) and controller
// (store and ad callbacks, the purchase under way).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/named_state.h"
#include "engine/game.h"
#include "engine/gfx.h"

// The world clock's entity, made afresh with every scene of play and every restart of one. It caches the
// effective values the world runs on at creation (perks folded in).
struct global : eng::entity {
    double energy_max = 0;          // E: the energy cap
    double energy_per_sec = 0;      // R: energy regenerated per second
    double finance_capacity = 0;    // C: the gold the store holds
    double finance_efficiency = 0;  // e: gold per worker per second

    // The message board: up while message_ok is 1; it grows in and its text fades in.
    double message_ok = 0;
    double board_ease_speed = 0, board_ease_timer = 0, board_ease_scale = 0;
    double text_ease_speed = 0, text_ease_timer = 0, text_ease_scale = 0;
    std::string message, message2;  // shaped copies of the transient texts, as the board draws them
    std::vector<std::string> board_lines;  // a queued board's shaped lines under its title, else empty
    double boards_waiting = 0;  // the game's own boards queued behind the board on show (for the driver)

    // The tutorial overlay: closed while idle, requested while a step is to be shown, shown, closing.
    popup_state_field tutorial;
    double tutorial_index = 0;  // the step on show, 0 to 10
    double tutorial_board_ease_speed = 0, tutorial_board_ease_timer = 0, tutorial_board_ease_scale = 0;
    double tutorial_text_ease_speed = 0, tutorial_text_ease_timer = 0, tutorial_text_ease_scale = 0;
    std::string sound_tutorial;  // the voice clip playing, empty for none

    // The bobbing tutorial arrow; an anchor x of 0 means no arrow yet.
    double tutorial_arrow_xstart = 0, tutorial_arrow_ystart = 0;
    double tutorial_arrow_x = 0, tutorial_arrow_y = 0;
    double tutorial_arrow_angle = 0;  // 0, 90, 180 or 270
    enum class arrow_bob : int { away = 0, back = 1 };  // moving away from the anchor, moving back to it
    named_state<arrow_bob> tutorial_arrow_state = arrow_bob::away;
    double tutorial_arrow_speed = 2;     // pixels per frame
    double tutorial_arrow_distance = 20;  // pixels of the bob

    eng::image_id snapshot = 0;  // the screen under both boards, 0 for none
    // The screen as last drawn before this global's first drawing is the scene before a restart: a board
    // that comes up then takes its snapshot in that drawing, from the rebuilt scene.
    bool drawn_once = false;
    bool board_capture_due = false;
    // A board that comes up in this global's first step freezes the scene only at the end of that frame,
    // once every entity has stepped once and stands where the player will see it; board_keep is its OK.
    bool stepped_once = false;
    bool board_freeze_due = false;
    eng::entity_id board_keep = 0;

    // True while a board is up or on its way: a message on show, a tutorial step due or on show. A screen
    // that steps after global sees in it the board that comes up over this very frame.
    bool board_due() const;

    void on_create() override;   // computes the four cached values
    void on_step() override;     // the world clock, the message board and the tutorial
    void on_end_step() override;  // the freeze of a board that came up in the scene's first frame
    void on_draw() override;     // the message board, else the tutorial board
    void on_destroy() override;  // lets go of the snapshot
    void on_key(eng::key k) override;  // the developer keys, through global_key_hook

    // Sets up both overlays, down and idle, with no arrow anchor.
    void overlays_create();
    // The message board's frame: opens it for a pending message, grows it in, closes it once dismissed.
    void message_board_step();
    // The tutorial's frame: brings a due step up, grows its board in, closes it.
    void tutorial_step();
    // Freezes all but global, controller and the board's OK `ok`, and takes the snapshot; in the scene's
    // first frame the freeze waits for the end of the frame and the snapshot for its drawing.
    void board_freeze(const eng::entity* ok);
    // Turns whichever music plays down under the tutorial board.
    void tutorial_music_down();
    // At the end of the scene's first frame: the freeze that a board coming up in it left waiting.
    void board_freeze_settle();
    // Freezes for the board at once; the snapshot as board_freeze says.
    void freeze_board_now(const eng::entity* ok);
    // Takes the snapshot that waited: while drawing, over the frozen scene drawn once beneath the board.
    void board_capture_settle(bool drawing);
    // Moves the arrow one frame along its bob.
    void tutorial_arrow_step();
    // The game this global lives in.
    eng::game& game_world() const;
};

// Receives the store and ad callbacks and keeps the purchase under way; all four 0 when made.
struct controller : eng::entity {
    double iap_special = 0;  // 0 an ordinary pack, otherwise a special offer
    double iap_index = 0;    // number of the pack
    double iap_price = 0;    // its price
    double iap_value = 0;    // what it grants

    void on_create() override;
    void on_draw() override {}
    // A store or ad network's answer, through controller_callback_hook (the shop answers it).
    void on_callback(const eng::callback_map& event) override;
    bool takes_callbacks() const override { return true; }
};

// Makes global and controller, as every scene of play does first.
void create_play_entities(eng::game& g);

// What the floors above answer for global and controller: the developer keys (progression) and the
// store's and ad networks' answers (shop). The program sets both; an empty hook answers nothing.
std::function<void(global&, eng::key)>& global_key_hook();
std::function<void(controller&, const eng::callback_map&)>& controller_callback_hook();
