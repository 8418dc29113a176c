// The practice page itself: its background, the fighter and the target he trains on, the blow buttons
// with their bars and refill buttons, the target button and the poster; and the rules of a training tap.
#include <algorithm>
#include <cmath>

#include "core/blows.h"
#include "core/compare.h"
#include "core/mission_draw.h"
#include "core/player.h"
#include "core/transient.h"
#include "core/tutorial.h"
#include "core/world.h"
#include "engine/audio.h"
#include "engine/gfx.h"
#include "engine/random.h"
#include "progression/levelup.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "training/practice.h"
#include "ui/effects.h"
#include "ui/footer.h"
#include "ui/overlays.h"
#include "ui/sound_cues.h"

namespace {

// Each menu visit starts in practice_build_page, which creates the popup host, the background and
// the target, and the fighter and buttons as far as the tutorial allows. A press on a blow button
// changes the player state at once and calls strike on the fighter; his on_step then watches the
// animation and, on the impact frames, pushes the target, shows the hit effect and plays the
// sound. The same press counts towards the refill button, or with a full bar asks
// practice_controller for the upgrade popup. The entities find each other by type in the world, or
// by id for the refill button, and test for null because some are not created.
constexpr double W = eng::screen_w;

// Page layout, in the page's own coordinates (the page starts at x = −W).
constexpr double fighter_x = 262, fighter_y = 372;
constexpr double cage_x = 392, cage_y = 48;
constexpr double hit_y = 318, hit_x0 = 520, hit_dx = 113;
constexpr double full_dy = 84;
constexpr double cage_upgrade_x = 66, cage_upgrade_y = 318;
constexpr double poster_x = 110, poster_y = 142, poster_scale = 0.75;

constexpr double fighter_scale = 0.85;
// The thumbnails are drawn for the popup at 80 px; on the 100 px page button they take 4/5 of it.
constexpr double thumb_on_button = 0.8;
// The sound and impact tests in practice_character::on_step compare the frame with whole numbers,
// so the strike speed must land on them; steps of 0.7, for example, would pass over most of them.
constexpr double strike_speed = 1, pose_speed = 0.5;

// Both tables are indexed like impacts: 0 punch, 1 kick, 2 head-butt. The names are raw text and
// go through sc_persian as part of a whole sentence.
const char* const blow_names[3] = {"مشت", "لگد", "کله"};
const char* const blow_sprites[3] = {"spr_fighter_punch", "spr_fighter_kick", "spr_fighter_head"};

// Impact frames of each blow's animation and the push they give the target.
struct impact {
    double frames[3];
    // How many entries of frames count. The rest are padding zeros, which without this limit would
    // read as an impact on frame 0.
    int count;
    double force;
};
constexpr impact impacts[3] = {{{11, 23, 40}, 3, 1.5}, {{8, 22, 0}, 2, 1.0}, {{13, 0, 0}, 1, 1.2}};

// Entities keep the blow as a double, so this turns it into a table index and holds it in range: 5
// becomes 2, a negative becomes 0.
int blow_of(double b) { return std::clamp(sc_int(b), 0, 2); }

// The page background.
struct practice_bg : menu_page_entity {
    void on_create() override {
        // A larger depth lies further back: background 1000, poster 900, target 600, fighter 500,
        // blow buttons 400, refill buttons 390, popups below zero.
        depth = 1000;
        sprite = "spr_practice_bg";
        frame_speed = 0;
    }
};

}  // namespace

std::string practice_blow_name(int b) { return blow_names[blow_of(b)]; }

double practice_tap_progress() {
    const player_state& p = player();
    return sc_do_apply_levelup(p.progress_rate, p.levelup_practice) / 100;
}

// The comparison allows a tolerance because progress is a sum of many small fractions. At level 4
// the bar is full at 2 units.
bool practice_bar_full(int b) { return sc_ge(player_blow(b).progress, player_blow(b).level / 2); }

double practice_upgrade_price(double a) {
    // Attribute level 0 costs 500, level 1 costs 1.5² · 500 = 1125, level 2 costs 2000.
    const double k = a / 2 + 1;
    return std::floor(k * k * 500);
}

double practice_full_price(double level, double progress) {
    // At level 4 with 1.5 units done, (2 − 1.5) · 25 = 12.5 gives 12 gems. The last tap may carry
    // progress past the full mark, which makes the difference negative; the minimum then gives 1.
    return std::max(1.0, sc_floor((level / 2 - progress) * 25));
}

double practice_cage_price(double cage_level) {
    // Indexed by the highest target owned, so entry 0 is the price of target 1. The clamp covers
    // level 6, the last target, after which the popup's arrows offer nothing more.
    static constexpr double prices[7] = {100, 250, 750, 1500, 2500, 5000, 10000};
    return prices[std::clamp(sc_int(cage_level), 0, 6)];
}

void sc_sound_practice_hit() {
    if (player().sound != 1) return;
    const int cage = sc_int(player().cage_index);
    // An index that is not a whole number stays silent, as does one outside the cases below.
    if (player().cage_index != cage) return;
    switch (cage) {
    case 0:
    case 5:
        sc_sound("sound_practice_hit_" + std::to_string(eng::random_whole(0, 2)));
        break;
    case 1:
        sc_sound("sound_practice_bag_" + std::to_string(eng::random_whole(0, 1)));
        break;
    case 2:
        sc_sound("sound_practice_wood_" + std::to_string(eng::random_whole(0, 1)));
        break;
    case 3:
        sc_sound("sound_practice_cactus_0");
        break;
    case 4:
        sc_sound("sound_practice_shaft_" + std::to_string(eng::random_whole(0, 1)));
        break;
    case 6:
        sc_sound("sound_practice_barrel_" + std::to_string(eng::random_whole(0, 2)));
        break;
    default:
        break;
    }
}

void practice_character::on_create() {
    // Early in the tutorial there is no fighter. The return matters because the rest would set up
    // an entity already given up, and callers of first<practice_character>() must accept null.
    if (player_tutorial() < tutorial_step::punch_full) {
        destroy();
        return;
    }
    depth = 500;
    sprite = "spr_fighter_stand";
    xscale = yscale = fighter_scale;
    frame_speed = speed = pose_speed;
    expose("state", &state.number);
    expose("idle_t", &idle_t);
    expose("idle_time", &idle_time);
    expose("blow", &blow);
}

void practice_character::strike(int b) {
    b = blow_of(b);
    // Quick taps of the same blow let the running animation go on, so several taps may share one
    // set of impacts. A different blow starts at frame 0 and drops the impacts the former one had
    // left.
    if (sprite != blow_sprites[b]) {
        sprite = blow_sprites[b];
        frame = 0;
    }
    // Only stored here; on_step hands it to frame_speed.
    speed = strike_speed;
    blow = b;
    state = practice_character_state::striking;
}

void practice_character::on_step() {
    sc_do_translate_menu(*this);
    if (x <= -W) {
        // Stops the animation out of view. The assignment to frame_speed near the end of this
        // method starts it again once the page is near.
        frame_speed = 0;
        // A blow left behind two pages away ends here, unheard: back in view he stands.
        if (state == practice_character_state::striking) {
            sprite = "spr_fighter_stand";
            frame = 0;
            speed = pose_speed;
            idle_t = 0;
            state = practice_character_state::standing;
        }
        return;
    }
    const player_state& p = player();
    auto show = [this](const char* s, double spd) {
        sprite = s;
        frame = 0;
        speed = spd;
    };
    // True on the last step before the animation would wrap: with 20 frames at speed 0.5, from
    // frame 19.5 on. It must be asked before show changes sprite or speed.
    const auto last_frame = [this] { return sc_ge(frame, eng::sprite_frames(sprite) - speed); };

    if (state == practice_character_state::standing) {
        if (sprite == "spr_fighter_stand") {
            // Counts only while the plain standing sprite shows, so the pause starts afresh after
            // each flourish.
            if (++idle_t > idle_time) {
                idle_t = 0;
                show("spr_fighter_idle", pose_speed);
                if (menu_on_screen(*this)) sc_sound("sound_roar");
            }
        } else if (last_frame()) {
            show("spr_fighter_stand", pose_speed);
        }
        // Tested after the flourish, so tiredness replaces one just begun. A tired fighter can
        // still strike while some energy is left; he then passes through standing and tires again
        // on the next step.
        if (sc_le(p.energy, 1)) {
            state = practice_character_state::tired;
            show("spr_fighter_tired", pose_speed);
        }
    } else if (state == practice_character_state::striking) {
        const int b = blow_of(blow);
        // The end is tested before the impacts, so an impact on the last frame would be lost: the
        // punch's impact at 40 needs an animation of at least 42 frames.
        if (last_frame()) {
            show("spr_fighter_stand", pose_speed);
            idle_t = 0;
            state = practice_character_state::standing;
        } else if (sc_eq(frame, 1)) {
            sc_sound_hit();
        } else {
            const impact& im = impacts[b];
            for (int i = 0; i < im.count; ++i) {
                // The frame must equal the impact frame, within the tolerance, so that one impact
                // pushes the target once.
                if (!sc_eq(frame, im.frames[i])) continue;
                if (auto* cage = eng::world().first<practice_cage>()) cage->push(im.force);
                sc_effect_hit(*this, b, sc_int(im.frames[i]));
                sc_sound_practice_hit();
            }
        }
    } else if (state == practice_character_state::tired && sc_gt(p.energy, 1)) {
        state = practice_character_state::standing;
        show("spr_fighter_stand", pose_speed);
    }
    frame_speed = speed;

    if (p.sound == 1 && menu_on_screen(*this)) {
        const bool breathing = eng::audio().is_playing("sound_breath");
        // Goes by the sprite and not the state, so a blow struck while tired silences the
        // breathing on the next step.
        const bool tired = sprite == "spr_fighter_tired";
        if (tired && !breathing) sc_sound("sound_breath");
        else if (!tired && breathing) eng::audio().stop("sound_breath");
    }
}

void practice_cage::on_create() {
    depth = 600;
    sprite = "spr_practice_target";
    // Set at creation only. Choosing another target in the popup therefore restarts the scene to
    // show it.
    frame = player().cage_index;
    frame_speed = 0;
    expose("state", &state.number);
    expose("force", &force);
    expose("back", &back);
}

void practice_cage::push(double f) {
    // Replaces the force left over instead of adding to it, and keeps the angle, so a second
    // impact carries on from where the target hangs.
    force = f;
    back = 0;
    state = practice_cage_state::pushed;
}

void practice_cage::swing() {
    if (state == practice_cage_state::pushed) {
        // The push fades by 0.05 a frame while the angle loses a twentieth or so. With force 1 the
        // angle is 1 / 1.05 ≈ 0.95 after one frame and (0.95 + 0.95) / 1.05 ≈ 1.81 after two. Once
        // the force is spent and the angle is at least a degree from rest, the swing back begins.
        angle += force;
        if (sc_le(force, 0) && !(sc_gt(angle, -1) && sc_lt(angle, 1))) state = practice_cage_state::swinging_back;
    } else if (state == practice_cage_state::swinging_back) {
        angle -= back;
        // A steady pull towards the upright: back gains 0.1 a frame on the positive side and loses
        // 0.1 on the other, so the target swings through zero and returns.
        back += sc_gt(angle, 0) ? 0.1 : -0.1;
        // Ends the swing when it is slow and closer to zero than one more step would carry it.
        // Without this the fixed 0.1 pull would keep it trembling about zero.
        if (sc_lt(back, 0.5) && sc_lt(-back, angle) && sc_lt(angle, back)) {
            state = practice_cage_state::at_rest;
            angle = 0;
        }
    }
    // Damps the angle in all states; at rest it is zero and stays so.
    angle /= 1.05;
    if (sc_gt(force, 0)) force -= 0.05;
}

void practice_cage::on_step() {
    sc_do_translate_menu(*this);
    // Far from view the swing is frozen, not finished, and goes on when the page comes near again.
    if (x > -W) swing();
}

void practice_full::on_create() {
    button::on_create();
    depth = 390;
    sprite = "spr_practice_full";
    frame_speed = 0;
    visible = false;
    expose("index", &index);
    expose("use", &use);
}

void practice_full::on_button_step() {
    sc_do_translate_menu(*this);
    // The count starts at 0, so the fifth tap brings the button up.
    visible = use > 4 && player_tutorial() > tutorial_step::gold_taken;
}

bool practice_full::hit(double px, double py) const { return visible && button::hit(px, py); }

void practice_full::on_click() {
    if (!visible || !menu_on_screen(*this)) return;
    auto* host = eng::world().first<practice_controller>();
    if (!host) return;
    const int b = blow_of(index);
    // Starts the five taps over as soon as the question is asked, even if the player then
    // declines.
    use = 0;
    // The price is fixed now; the question quotes it and practice_full_yes charges the same
    // full_cost.
    host->full_cost = practice_full_price(player_blow(b).level, player_blow(b).progress);
    host->full_text = sc_persian("میخوای تمرین " + practice_blow_name(b) + " رو با " +
                                 sc_number_text(host->full_cost) + " الماس پُر کنی؟");
    host->full_index = b;
    host->full = popup_state::requested;
}

void practice_hit_button::on_create() {
    depth = 400;
    sprite = "spr_practice_hit_button";
    frame_speed = 0;
    p = practice_tap_progress();
    // Without the sprite the sizes stay 0 and on_draw leaves the bar out.
    if (const eng::sprite_info* s = eng::sprite_get("spr_practice_progress")) {
        bar_w = s->width;
        bar_h = s->height;
    }
    expose("index", &index);
    expose("level_draw", &level_draw);
    expose("p", &p);
}

void practice_hit_button::on_press() {
    if (!menu_on_screen(*this)) return;
    eng::game& g = eng::world();
    player_state& pl = player();
    auto* host = g.first<practice_controller>();
    const int b = blow_of(index);
    if (!practice_bar_full(b)) {
        if (sc_gt(pl.energy, 0)) {
            if (auto* fighter = g.first<practice_character>()) fighter->strike(b);
            // Added whole, with no cap: at level 4 a tap of 0.25 takes 1.9 to 2.15. The bar's
            // drawing and the refill price allow for the excess.
            player_blow(b).progress += p;
            sc_do_add_xp(0.1);
            sc_do_energy(0.1);
            eng::effect_ring(x, y, 0xffffff, 1);
            sc_do_mission_add(mission_of_blow(b));
            player_blow(b).stats += 1;
        } else {
            sc_sound_wrong();
        }
        // Counts a tap refused for lack of energy too, so a player without energy is also offered
        // the refill.
        if (auto* f = dynamic_cast<practice_full*>(g.find(full))) f->use += 1;
    } else if (host) {
        host->upgrade = popup_state::requested;
        host->upgrade_index = b;
    }
    // Until the tutorial is done this takes back the request made just above, before the host can
    // act on it.
    if (host && player_tutorial() < tutorial_step::done) host->upgrade = popup_state::closed;
}

void practice_hit_button::on_draw() {
    if (x <= -W) return;
    const int b = blow_of(index);
    eng::draw_sprite(sprite, 0, x, y);
    const double progress = player_blow(b).progress;
    if (progress > 0 && bar_h > 0) {
        // The bar fills from the bottom by cutting the top off its picture. With a bar 80 high and
        // half full, h is 40: the source starts at row 40 and is drawn from y down to y + 40.
        const double ratio = std::clamp(progress / (player_blow(b).level / 2), 0.0, 1.0);
        const double h = ratio * bar_h;
        eng::draw_sprite_part("spr_practice_progress", 0, 0, bar_h - h, bar_w, h, x - bar_w / 2,
                              y + bar_h / 2 - h);
    }
    // Drawn after the bar so that the blow's own picture, frames 1 to 3, lies over it.
    eng::draw_sprite(sprite, b + 1, x, y);
    if (!level_draw.empty()) {
        sc_font(9, 1, 1);
        sc_print(x + 38, y + 36, level_draw, 0xffffff, true, 0x000000);
    }
    if (b == 0 && player_tutorial() == tutorial_step::punch_full)
        if (const auto* footer = eng::world().first<ui_footer>(); footer && footer->tab == 1)
            sc_draw_tutorial_arrow(*this, x, y - 62, 0.75, 270, 1);
}

void practice_cage_upgrade::on_create() {
    button::on_create();
    page = page_practice;
    depth = 400;
    sprite = "spr_practice_cage_upgrade";
    frame_speed = 0;
}

void practice_cage_upgrade::on_page_click() {
    if (auto* host = eng::world().first<practice_controller>()) host->cage = popup_state::requested;
}

void practice_cage_upgrade::on_draw() {
    if (!menu_page_drawn(*this)) return;
    button::on_draw();
    const double reduce = transient().button_size_reduce;
    // Dividing by button_size_reduce takes that factor out of the button's scale: when xscale
    // equals it, the thumbnail is drawn at exactly 0.8.
    eng::draw_sprite("spr_practice_target_thumb", player().cage_index, x, y, xscale * thumb_on_button / reduce,
                     yscale * thumb_on_button / reduce);
}

void practice_poster::on_create() {
    depth = 900;
    sprite = "spr_practice_poster_frame";
    frame_speed = 0;
    xscale = yscale = poster_scale;
}

void practice_poster::on_press() {
    player_state& p = player();
    if (p.poster_level <= 0) return;
    p.poster_index += 1;
    // poster_level is the highest index, not a count: at level 2 the presses go 0, 1, 2, 0. At
    // level 0 there is nothing to change to.
    if (p.poster_index > p.poster_level) p.poster_index = 0;
    sc_sound_notification();
}

void practice_poster::on_draw() {
    if (!menu_page_drawn(*this)) return;
    eng::draw_sprite(sprite, 0, x, y, xscale, yscale);
    const double shown = player().poster_index;
    // An index outside the collected posters leaves the frame empty.
    if (shown >= 0 && shown <= player().poster_level)
        eng::draw_sprite("spr_poster", shown, x, y, xscale, yscale);
}

void practice_build_page(eng::game& g) {
    const player_state& p = player();
    const double o = -W;
    g.create<practice_controller>(o, 0);
    g.create<practice_bg>(o, 0);
    g.create<practice_cage>(o + cage_x, cage_y);
    g.create<practice_character>(o + fighter_x, fighter_y);
    // A negative level means no poster yet, and then the frame is missing as well; level 0 already
    // has one.
    if (p.poster_level >= 0) g.create<practice_poster>(o + poster_x, poster_y);
    if (p.xp_level > 4) g.create<practice_cage_upgrade>(o + cage_upgrade_x, cage_upgrade_y);
    if (player_tutorial() > tutorial_step::menu_more) {
        for (int b = 0; b < 3; ++b) {
            const double bx = o + hit_x0 + b * hit_dx;
            // Made before its blow button, which needs the id to count taps on it.
            auto* f = g.create<practice_full>(bx, hit_y - full_dy);
            f->index = b;
            auto* button = g.create<practice_hit_button>(bx, hit_y);
            // The fields are filled in after create, so on_create must not depend on them.
            button->index = b;
            button->full = f->id();
            const double level = player_blow(b).level;
            button->level_draw = level > 1 ? sc_persian(sc_number_text(level)) : std::string();
        }
    }
}
