// The run itself: the arena set-up, the fighter, the obstacles and their hit points, the three blow
// buttons with their own stamina, the backdrop and the chaser.
#include "run/run.h"

#include <algorithm>
#include <cmath>

#include "core/blows.h"
#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/perks.h"
#include "core/player.h"
#include "core/save.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/audio.h"
#include "engine/random.h"
#include "progression/levelup.h"
#include "ui/effects.h"
#include "ui/header.h"
#include "ui/overlays.h"
#include "ui/sound_cues.h"

namespace {

constexpr double F = eng::frame_rate;
constexpr double W = eng::screen_w;

// Arena 0 a street with the nurse, arena 1 a castle yard with the knight, arena 2 a gym at night with
// the bodybuilder, everyone at half size.
const run_arena arenas[3] = {
    {400, 600, {10, 15, 20, 30, 40, 60}, 1, 120, 100, "nurse", "spr_chaser_nurse_walk",
     "spr_chaser_nurse_attack", false, "spr_game_backdrop_0", "spr_snag_0"},
    {420, 600, {40, 60, 90, 120, 160, 200}, 1, 120, 100, "knight", "spr_chaser_knight_walk",
     "spr_chaser_knight_attack", true, "spr_game_backdrop_1", "spr_snag_1"},
    {400, 550, {160, 200, 250, 300, 350, 400, 460, 520, 600}, 0.5, 70, 50, "bodybuilder",
     "spr_chaser_bodybuilder_walk", "spr_chaser_bodybuilder_attack", true, "spr_game_backdrop_2", "spr_snag_2"},
};

// The blow buttons, left to right, and the fighter's animation of each blow.
constexpr double button_x[3] = {200, 400, 600};
constexpr double button_y = 420;
// The position in this table is the blow's number. The fighter keeps no blow number of his own:
// on_step finds it again by looking up his sprite here.
const char* const blow_animation[3] = {"spr_fighter_punch", "spr_fighter_kick", "spr_fighter_head"};

// Frames of each blow's animation at which the fist, the foot or the head lands.
bool is_impact_frame(int blow, int f) {
    // These frames drive only the hit effect and its sound; the damage is dealt at the press. They
    // are matched exactly, so a blow's animation has to run at one frame per step: at half speed
    // the same whole frame would be seen twice.
    switch (blow) {
    case 0: return f == 11 || f == 23 || f == 40;
    case 1: return f == 8 || f == 22;
    default: return f == 13;
    }
}

// The hit-point box of the standing obstacle, at the top left.
constexpr double box_x = 75, box_y = 10, box_w = 260, box_h = 44;

// Animations run at half a frame per frame; a blow's at one frame per frame.
constexpr double anim_speed = 0.5;

// Looked up anew at each call and may be null, so callers test the result.
game_controller* run_controller() { return eng::world().first<game_controller>(); }
game_player* run_fighter() { return eng::world().first<game_player>(); }

const run_arena& current_arena() { return run_arena_of(transient().phase); }

bool shows_last_frame(const eng::entity& e) {
    // The frame can be fractional; a 14-frame animation counts as ended once it reaches 13.
    return e.frame >= eng::sprite_frames(e.sprite) - 1;
}

// Plays a looping companion sound while its animation shows, and stops it otherwise.
void keep_sound_with(const eng::entity& e, const char* animation, const char* sound) {
    eng::audio_mixer& a = eng::audio();
    if (e.sprite == animation) {
        // This runs at each step, so a sound already playing is left alone instead of being
        // started again.
        if (!a.is_playing(sound)) sc_sound(sound);
    } else if (a.is_playing(sound)) {
        a.stop(sound);
    }
}

}  // namespace

const run_arena& run_arena_of(double phase) {
    // The phase reaches 3 when the last arena is cleared, and entities may still ask for their
    // arena before the scene changes; the clamp then gives them arena 2.
    const int i = std::clamp(sc_int(phase), 0, 2);
    return arenas[i];
}

const std::vector<run_poster_place>& run_poster_places() {
    // Arena, poster number, then position. The numbers rise through the arenas because
    // player_state keeps only the highest one collected, and the controller places posters above
    // it.
    static const std::vector<run_poster_place> places = {
        {0, 0, 2000, 200}, {1, 1, 1050, 200}, {1, 2, 2015, 200}, {1, 3, 2210, 195},
        {2, 4, 980, 325},  {2, 5, 1918, 310}, {2, 6, 3140, 330},
    };
    return places;
}

// Rises with i but levels off: 1 gives 50 / 10 / 2 = 2.5 a second, 4 gives 200 / 25 / 2 = 4, and
// no value reaches 5. At 0 nothing refills.
double run_refill_per_second(double i) { return i * 50 / (5 + 5 * i) / 2; }

// Grows in step with the damage d and falls as s rises: d = 2 costs 200 / 10 / 2 = 10 at s = 1 and
// 200 / 20 / 2 = 5 at s = 3.
double run_blow_cost(double d, double s) { return d * 100 / (5 + 5 * s) / 2; }

int run_bar_colour(double hitpoint, double hitpoint_full) {
    // A full value of 0 gives the empty bar's red instead of a division by zero.
    double c = hitpoint_full > 0 ? hitpoint / hitpoint_full * 255 : 0;
    // A blow may take more than is left: the bar stays red instead of leaving the colour range.
    c = std::clamp(c, 0.0, 255.0);
    const int g = sc_int(c);
    // Red sits in the lowest byte and green in the next, and the two add up to 255: full is pure
    // green, empty pure red, and 20 of 100 left gives green 51 and red 204.
    return (255 - g) | (g << 8);
}

void sc_do_hit(double amount) {
    // Reaches obstacles in any state, and hit points may fall below 0. Only a standing obstacle
    // acts on them in its step, so a blow landing on one already flying off does not count it
    // twice.
    for (game_snag* s : eng::world().each<game_snag>()) {
        s->hitpoint -= amount;
        s->bar_color = run_bar_colour(s->hitpoint, s->hitpoint_full);
    }
}

void sc_lose() {
    // Saved before the scene is left, so that what the run earned is in the file.
    sc_save();
    eng::world().goto_scene("room_menu");
}

void game_controller::on_create() {
    eng::game& g = eng::world();
    const transient_state& t = transient();
    const player_state& p = player();
    expose("y_floor", &y_floor);
    expose("x_snag", &x_snag);
    expose("snag_current", &snag_current);
    expose("snag_number", &snag_number);

    g.create<game_pause>(0, 0);
    g.create<ui_pause>(750, 50);

    const run_arena& a = current_arena();
    y_floor = a.y_floor;
    x_snag = a.x_snag;
    // The controller's fields must be filled before the obstacle is created below: its on_create
    // reads snag_current and snag_hitpoint through run_controller().
    snag_current = 0;
    snag_hitpoint = a.hitpoints;
    snag_number = static_cast<double>(snag_hitpoint.size());

    // Posters up to poster_level are not placed again; with level 2, arena 1 gets number 3 alone.
    for (const run_poster_place& place : run_poster_places())
        if (place.arena == sc_int(t.phase) && sc_gt(place.number, p.poster_level))
            g.create<game_poster>(place.x, place.y, place.number);

    g.create<game_bg>(0, 0);
    // The fighter starts off-screen on the left and walks in, with the chaser 200 px behind him.
    // The first obstacle is put at its standing place at once, while later ones scroll in from the
    // right.
    g.create<game_player>(-100, y_floor);
    g.create<game_nurse>(-300, y_floor);
    g.create<game_snag>(x_snag, y_floor);
    // Stamina carries over from arena to arena: a button stores what it has left when it is
    // destroyed, and the new one takes it up here.
    for (int b = 0; b < 3; ++b) g.create<game_hit_button>(button_x[b], button_y, b)->energy = transient_blow_stamina(b);

    // The tally of a run starts with its first arena; whether a blow ran dry counts for each arena.
    run_tally& r = run_tally_now();
    // The best score is noted at the start because game_snag raises it during the run; the summary
    // needs the old value to tell whether a new best was set.
    if (sc_int(t.phase) == 0 && sc_eq(t.destroyed_snags, 0)) r = run_tally{0, 0, p.best_score, false};
    r.dry = false;
    g.create<game_glance>(0, 0);

    eng::audio_mixer& mix = eng::audio();
    // The scene is restarted for each arena, and music already playing goes on through that
    // instead of starting over.
    if (p.music == 1 && !mix.is_playing("music_game")) {
        if (mix.is_playing("music_menu")) mix.stop("music_menu");
        mix.play("music_game", true);
    }
}

void game_player::on_create() {
    expose("state", &state.number);
    expose("spd_walk", &spd_walk);
    expose("idle_t", &idle_t);
    expose("idle_time", &idle_time);
    expose("snag_distance", &snag_distance);
    const run_arena& a = current_arena();
    // Serves twice: he stops this far before the obstacle, and the chaser has caught him when it
    // comes this close behind.
    snag_distance = a.snag_distance;
    xscale = yscale = a.scale;
    depth = 500;
    show("spr_fighter_walk", anim_speed);
}

void game_player::show(const std::string& animation, double speed) {
    sprite = animation;
    // The animation starts from the beginning even if it is already showing, which is why on_press
    // tests the sprite before calling this.
    frame = 0;
    frame_speed = speed;
}

void game_player::on_step() {
    const player_state& p = player();
    const game_controller* c = run_controller();
    const double x_snag = c ? c->x_snag : current_arena().x_snag;
    if (state == fighter_state::in) {
        x += spd_walk;
        // With x_snag at 400 and a distance of 120, for instance, he stops once he reaches 280.
        if (sc_ge(x, x_snag - snag_distance)) {
            state = fighter_state::ready;
            show("spr_fighter_stand", anim_speed);
        }
    } else if (state == fighter_state::ready) {
        if (sprite == "spr_fighter_stand") {
            // Standing is broken now and then by one pass of the idle animation with its roar;
            // when that ends he goes back to standing and the count starts from 0.
            idle_t += 1;
            if (idle_t > idle_time) {
                idle_t = 0;
                show("spr_fighter_idle", anim_speed);
                sc_sound("sound_roar");
            }
        } else if (shows_last_frame(*this)) {
            show("spr_fighter_stand", anim_speed);
        }
        // Comes after the choice of animation so that tiredness overrides it. He gets up again in
        // the tired branch when his energy is above 1.
        if (sc_le(p.energy, 1)) {
            state = fighter_state::tired;
            show("spr_fighter_tired", anim_speed);
        }
    } else if (state == fighter_state::striking) {
        // Returning to ready here is what ends a strike; until then further presses are still
        // taken, as on_press accepts both states.
        if (shows_last_frame(*this)) {
            show("spr_fighter_stand", anim_speed);
            idle_t = 0;
            state = fighter_state::ready;
        } else {
            const int f = static_cast<int>(std::floor(frame));
            // Gives 3 when the sprite is none of the three blows, hence the test of blow < 3
            // below.
            const int blow = static_cast<int>(std::find(blow_animation, blow_animation + 3, sprite) - blow_animation);
            if (f == 1) sc_sound_hit();
            if (blow < 3 && is_impact_frame(blow, f)) {
                sc_effect_hit(*this, blow, f);
                sc_sound_snag();
            }
        }
    } else if (state == fighter_state::out) {
        x += spd_walk;
        if (sc_gt(x, W + 100)) {
            transient_state& t = transient();
            player_state& pl = player();
            // He has left a cleared arena. The new phase picks the next arena when the scene
            // restarts; clearing arena 2 makes it 3, which leads to the credits.
            t.phase += 1;
            // Keeps the furthest phase reached, so clearing an early arena again neither lowers it
            // nor causes a save.
            if (sc_lt(pl.perfect_game, t.phase)) {
                pl.perfect_game = t.phase;
                sc_save();
            }
            if (sc_lt(t.phase, 3)) eng::world().restart_scene();
            else eng::world().goto_scene("room_credits");
        }
    } else if (state == fighter_state::dying) {
        if (shows_last_frame(*this)) {
            // Holds the last picture of the fall; without this the animation would go on while the
            // chaser finishes his attack.
            frame = eng::sprite_frames(sprite) - 1;
            frame_speed = 0;
        }
    } else if (state == fighter_state::tired) {
        if (sc_gt(p.energy, 1)) {
            state = fighter_state::ready;
            show("spr_fighter_stand", anim_speed);
        }
    }
    if (p.sound == 1) {
        keep_sound_with(*this, "spr_fighter_walk", "sound_walk");
        keep_sound_with(*this, "spr_fighter_tired", "sound_breath");
    }
}

void game_snag::on_create() {
    expose("state", &state.number);
    expose("hitpoint", &hitpoint);
    expose("hitpoint_full", &hitpoint_full);
    expose("bar_color", &bar_color);
    expose("snag_distance", &snag_distance);
    const run_arena& a = current_arena();
    const game_controller* c = run_controller();
    const int k = c ? sc_int(c->snag_current) : 0;
    sprite = a.snags;
    frame = k;
    frame_speed = 0;
    xscale = yscale = a.scale;
    depth = 510;
    // Falls back to 1 hit point without a controller or beyond the end of the arena's list.
    hitpoint = hitpoint_full = c && k < static_cast<int>(c->snag_hitpoint.size()) ? c->snag_hitpoint[k] : 1;
    bar_color = run_bar_colour(hitpoint, hitpoint_full);
    // On an obstacle this is the arena's exit margin: how far past the right edge it must fly
    // before it is gone.
    snag_distance = a.exit_margin;
}

void game_snag::on_step() {
    eng::game& g = eng::world();
    game_controller* c = run_controller();
    game_player* fighter = run_fighter();
    if (!c || !fighter) return;
    if (state == snag_state::scrolling_in) {
        // The fighter walks in place while the world comes to him: obstacle, backdrop, chaser and
        // posters all move left by his walking speed. Leaving one out would make it slide against
        // the others. An awake chaser adds its own steps on top of this.
        const double d = fighter->spd_walk;
        x -= d;
        if (game_bg* bg = g.first<game_bg>()) bg->x -= d;
        if (game_nurse* n = g.first<game_nurse>()) n->x -= d;
        for (game_poster* poster : g.each<game_poster>()) poster->x -= d;
        if (sc_le(x, c->x_snag)) {
            state = snag_state::standing;
            // A fighter caught by the chaser stays down.
            if (fighter->state != fighter_state::in && fighter->state != fighter_state::dying) {
                fighter->state = fighter_state::ready;
                fighter->show("spr_fighter_stand", anim_speed);
            }
        }
    } else if (state == snag_state::standing) {
        if (sc_le(hitpoint, 0)) {
            // The state changes first, so the counting below happens once for an obstacle.
            state = snag_state::flying_off;
            player_state& p = player();
            transient_state& t = transient();
            sc_do_mission_add(mission_destroy_obstacles);
            p.stats_destroyed_snags += 1;
            t.destroyed_snags += 1;
            // The best is raised and saved during the run itself, so it holds even if the run is
            // left before its end.
            if (sc_gt(t.destroyed_snags, p.best_score)) {
                p.best_score = t.destroyed_snags;
                sc_save();
            }
            if (p.sound == 1) sc_sound("sound_snag_destroy_" + std::to_string(eng::random_whole(0, 2)));
            // top is 5, 3 and 1 in arenas 0, 1 and 2. A gem comes when the draw from 0 to top - 1
            // gives 0, so it is likelier in later arenas and certain in the last, where 0 is all
            // that can be drawn. The clamp keeps top from falling below 1.
            const long long top = 5 - 2 * static_cast<long long>(std::clamp(t.phase, 0.0, 2.0));
            if (eng::random_whole(0, top - 1) == 0) {
                p.gem += 1;
                run_tally_now().gems += 1;
                g.create<ui_gem_effect>(x, y - 150);
            }
        }
    } else if (state == snag_state::flying_off) {
        x += 15;
        y -= 10;
        angle -= 5;
        if (sc_gt(x, W + snag_distance)) {
            // Must be raised before the next obstacle is created, as that one picks its picture
            // and hit points by it.
            c->snag_current += 1;
            // The chaser may strike while the obstacle is still in the air; a falling fighter must
            // not be set walking again.
            const bool caught = fighter->state == fighter_state::dying;
            if (sc_ge(c->snag_current, c->snag_number)) {
                if (!caught) {
                    fighter->state = fighter_state::out;
                    fighter->show("spr_fighter_walk", anim_speed);
                }
            } else {
                // The next obstacle starts where this one left, past the right edge, and scrolls
                // in from there.
                g.create<game_snag>(x, c->y_floor);
                if (!caught) {
                    // His own step does nothing in this state; the new obstacle ends it by setting
                    // him ready when it comes to stand.
                    fighter->state = fighter_state::walking_in_place;
                    fighter->show("spr_fighter_walk", anim_speed);
                }
            }
            destroy();
        }
    }
}

void game_snag::on_draw() {
    eng::draw_sprite(sprite, frame, x, y, xscale, yscale, angle);
    if (state != snag_state::standing) return;
    // Hit points can be below 0 after a strong blow, so the share is clamped.
    const double share = hitpoint_full > 0 ? std::clamp(hitpoint / hitpoint_full, 0.0, 1.0) : 0;
    // The groove, then the fill tinted in the bar's colour; both pictures have a 3 px rim round the box.
    eng::draw_sprite("spr_game_hp_empty", 0, box_x - 3, box_y - 3);
    // The cut takes the 3 px left rim plus the share of the box: half the hit points give 3 + 130
    // = 133 px. At 0 the whole part is skipped, rim included.
    if (share > 0)
        eng::draw_sprite_part("spr_game_hp_fill", 0, 0, 0, 3 + box_w * share, box_h + 6, box_x - 3, box_y - 3, 1, 1,
                              static_cast<int>(bar_color));
    eng::draw_sprite(sprite, frame, 40, box_y + 5 + box_h, 0.25, 0.25);
}

void game_hit_button::on_create() {
    expose("energy", &energy);
    expose("energy_full", &energy_full);
    expose("damage_punch", &damage[0]);
    expose("damage_kick", &damage[1]);
    expose("damage_head", &damage[2]);
    const player_state& p = player();
    // The stamina limit and the damages are worked out once, with the player's perks, when the
    // button is created.
    energy_full = sc_do_apply_levelup(p.energy_max, p.levelup_energy);
    for (int b = 0; b < 3; ++b) damage[b] = sc_do_apply_levelup(player_blow(b).damage, p.levelup_damage);
    sprite = "spr_game_hit_button";
    frame_speed = 0;
    depth = 100;
}

void game_hit_button::on_step() {
    const player_state& p = player();
    // Stamina refills only while the player has energy left. It may start from below 0, since a
    // blow can cost more than was there.
    if (sc_lt(energy, energy_full) && sc_gt(p.energy, 0)) {
        energy += run_refill_per_second(player_blow(blow()).inc_energy) / F;
        energy = std::min(energy, energy_full);
    }
    // The little give of a press comes back.
    xscale = yscale = std::min(1.0, xscale + 0.02);
}

void game_hit_button::on_press() {
    eng::game& g = eng::world();
    game_player* fighter = run_fighter();
    game_nurse* chaser = g.first<game_nurse>();
    if (!fighter || !chaser) return;
    const bool fighter_free = fighter->state == fighter_state::ready || fighter->state == fighter_state::striking;
    // An empty button counts as running dry only if he could have struck; a press while he walks
    // or lies down says nothing about stamina.
    if (!sc_gt(energy, 0) && fighter_free) run_tally_now().dry = true;
    if (!sc_gt(energy, 0) || !fighter_free || chaser->state != chaser_state::approaching) return;
    player_state& p = player();
    // At energy 1 or below he is tired: a press mid-strike, before the stand could notice it, is refused too.
    if (sc_le(p.energy, 1)) return;
    const int b = blow();

    fighter->state = fighter_state::striking;
    // Another press of the same blow lets its animation run on, though it still deals damage and
    // costs stamina; a different blow takes over at once. The speed of 1 is what is_impact_frame
    // relies on.
    if (fighter->sprite != blow_animation[b]) fighter->show(blow_animation[b], 1);

    sc_do_hit(damage[b]);

    const blow_fields own = player_blow(b);
    // The cost comes from the blow's own damage, without the levelup_damage perk that went into
    // damage[b], so the perk hits harder at no extra stamina. Energy above 0 is enough to strike,
    // and the result may be negative.
    energy -= run_blow_cost(own.damage, own.dec_energy);
    if (!sc_gt(energy, 0)) run_tally_now().dry = true;

    sc_do_mission_add(mission_of_blow(b));
    // The copy is const yet this compiles, because stats is a reference: the count goes through to
    // where it refers.
    own.stats += 1;

    // A chaser that starts asleep stays put until the first blow of the arena.
    if (chaser->active == chaser_wake::asleep) chaser->active = chaser_wake::awake;

    // The tally applies the levelup_xp perk itself, while sc_do_add_xp is handed the plain 0.5.
    run_tally_now().xp += sc_do_apply_levelup(0.5, p.levelup_xp);
    sc_do_add_xp(0.5);
    sc_do_energy(0.1);
    xscale = yscale = 0.92;
}

void game_hit_button::on_draw() {
    eng::draw_sprite(sprite, 0, x, y, xscale, yscale);
    if (sc_gt(energy, 0) && energy_full > 0) {
        // The fill sits in the button's light window, cut from the top so it grows from the bottom.
        const double share = std::clamp(energy / energy_full, 0.0, 1.0);
        // At half stamina h is 35: the lower 35 px of the picture are drawn from y - 4 down to y +
        // 31. The lower edge stays at y + 31 for any share, so only the top moves.
        const double h = 70 * share;
        eng::draw_sprite_part("spr_game_energy_bar", 0, 0, 70 - h, 90, h, x - 45 * xscale,
                              y + (-39 + 70 - h) * yscale, xscale, yscale);
    }
    eng::draw_sprite(sprite, frame + 1, x, y, xscale, yscale);
    if (player_tutorial() == tutorial_step::menu_open && sc_ge(energy, energy_full))
        sc_draw_tutorial_arrow(*this, x, y - 55 - 10, 0.75, 270, 1);
}

// Kept outside the scene for the button that replaces this one in the next arena.
void game_hit_button::on_destroy() { transient_blow_stamina(blow()) = energy; }

void game_bg::on_create() {
    sprite = current_arena().backdrop;
    frame_speed = 0;
    depth = 1000;
}

void game_bg::on_draw() {
    const eng::sprite_info* info = eng::sprite_get(sprite);
    // The backdrop is two pictures side by side, each w wide, and a half is drawn only while it
    // can be seen: the first until its right edge passes the screen's left, the second once its
    // left edge x + w is within the screen's width.
    const double w = info ? info->width : W;
    if (sc_gt(x, -w)) eng::draw_sprite(sprite, 0, x, y);
    if (sc_le(x, W - w)) eng::draw_sprite(sprite, 1, x + w, y);
}

void game_nurse::on_create() {
    expose("active", &active.number);
    expose("state", &state.number);
    expose("spd_walk", &spd_walk);
    const run_arena& a = current_arena();
    active = a.chaser_awake ? chaser_wake::awake : chaser_wake::asleep;
    sprite = a.chaser_walk;
    // An asleep chaser stands still on one frame; on_step sets the speed after he wakes.
    frame_speed = active == chaser_wake::awake ? anim_speed : 0;
    xscale = yscale = a.scale;
    depth = 490;
}

void game_nurse::on_step() {
    // Asleep he takes no steps of his own, though the obstacle's scrolling still moves him.
    if (active != chaser_wake::awake) return;
    game_player* fighter = run_fighter();
    if (state == chaser_state::approaching) {
        frame_speed = anim_speed;
        x += spd_walk;
        // Caught: from here on_press refuses blows, because the chaser is no longer approaching
        // and the fighter is dying.
        if (fighter && sc_gt(x, fighter->x - fighter->snag_distance)) {
            state = chaser_state::attacking;
            const run_arena& a = current_arena();
            sprite = a.chaser_attack;
            frame = 0;
            frame_speed = anim_speed;
            fighter->state = fighter_state::dying;
            // The fight is over: what the fighter and the chaser showed while it lasted goes before the
            // fall and the attack are loaded, so the run's last moment holds no more than its fight did.
            eng::sheets_let_go({"spr_fighter_walk", "spr_fighter_stand", "spr_fighter_idle", "spr_fighter_tired",
                                blow_animation[0], blow_animation[1], blow_animation[2], a.chaser_walk});
            fighter->show("spr_fighter_die", anim_speed);
            if (player().sound == 1) {
                eng::audio_mixer& mix = eng::audio();
                // The idle roar may still be sounding and would run on over the fall.
                if (mix.is_playing("sound_roar")) mix.stop("sound_roar");
                if (a.chaser == "knight") {
                    sc_sound("sound_sword_" + std::to_string(eng::random_whole(0, 1)));
                    sc_sound("sound_knight");
                } else {
                    sc_sound("sound_knife_" + std::to_string(eng::random_whole(0, 2)));
                    sc_sound(a.chaser == "nurse" ? "sound_nurse" : "sound_bodybuilder");
                }
                sc_sound("sound_die");
            }
        }
    } else if (state == chaser_state::attacking && shows_last_frame(*this)) {
        // The attack has ended the run; its last frame holds until the scene goes at the end of the frame.
        frame_speed = 0;
        sc_save();
        sc_lose();
    }
}

// The controller is all that is created here; its on_create makes everything else of the arena.
void run_build_scene(eng::game& g) { g.create<game_controller>(0, 0); }
