// The Cafe Bazaar build's review prompt: asks once whether the player likes the game, then asks for a store
// review and pays 200 coins for agreeing.
#include <vector>

#include "core/compare.h"
#include "ui/global.h"
#include "core/player.h"
#include "core/save.h"
#include "core/settings.h"
#include "core/transient.h"
#include "engine/gfx.h"
#include "engine/review.h"
#include "menu/menu.h"
#include "menu/social.h"
#include "text/helpers.h"
#include "text/persian.h"
#include "ui/sound_cues.h"

namespace {

constexpr double W = eng::screen_w;
constexpr double H = eng::screen_h;

constexpr double popup_depth = -1005;
constexpr double button_depth = -1010;

// The answers of the second question, after the player said they like the game.
bool asking_for_review() { return sc_eq(player().app_review, 1); }

struct app_review_yes : button {
    void on_create() override {
        button::on_create();
        depth = button_depth;
        sprite = "spr_button_green";
        caption = sc_persian(asking_for_review() ? "نظر میدم" : "آره");
        expose("caption", &caption);
    }
    void on_click() override {
        player_state& p = player();
        if (sc_eq(p.app_review, 0)) {
            // The rebuilt menu asks the second question at once: the conditions still hold.
            p.app_review = 1;
            sc_save();
            eng::world().restart_scene();
            return;
        }
        p.money += 200;
        p.app_review = 2;
        sc_save();
        transient().message = "200 سکه هدیه گرفتی";
        eng::review().request_review(settings().android_package_name);
        eng::world().restart_scene();
    }
};

struct app_review_no : button {
    void on_create() override {
        button::on_create();
        depth = button_depth;
        sprite = "spr_button_red";
        caption = sc_persian(asking_for_review() ? "بی خیال" : "نه");
        expose("caption", &caption);
    }
    void on_click() override {
        player().app_review = 2;
        sc_save();
        eng::world().restart_scene();
    }
};

// The prompt: the captured menu under a dark veil, the board and the question; every answer restarts the
// scene, so it has no closing state.
struct app_review : eng::entity {
    double request = 0;  // 1 once the popup is up
    double wait = 1;     // frames before it goes up
    std::string text;
    eng::image_id image = 0;

    void on_create() override {
        depth = popup_depth;
        text = sc_persian(sc_eq(player().app_review, 0) ? "تا اینجا بازی رو دوست داشتی؟"
                                                        : "اگه بازی رو دوست داری لطفا براش نظر بذار");
        expose("request", &request);
        expose("text", &text);
    }

    void on_step() override {
        if (request != 0) return;
        // The capture waits for the rebuilt menu to have been drawn once; before that the screen still
        // holds the scene that came before.
        if (wait > 0) {
            wait -= 1;
            return;
        }
        eng::game& g = eng::world();
        image = eng::screen_capture();
        std::vector<const eng::entity*> keep{this};
        if (const auto* c = g.first<controller>()) keep.push_back(c);
        if (const auto* gl = g.first<global>()) keep.push_back(gl);
        g.freeze_except(keep);
        const double below = transient().message_buttons_y;
        g.create<app_review_yes>(W / 2 + 100, H / 2 + below);
        g.create<app_review_no>(W / 2 - 100, H / 2 + below);
        request = 1;
        sc_sound_popup();
    }

    void on_draw() override {
        if (request == 0) return;
        eng::draw_image(image, 0, 0);
        eng::draw_rectangle(0, 0, W, H, 0x000000, 0.8);
        eng::draw_sprite("spr_board", 0, W / 2, H / 2);
        sc_font(8, 1, 1);
        sc_print(W / 2, H / 2, text, 0xffffff, true, 0x000000);
    }

    void on_destroy() override {
        if (image != 0) eng::image_release(image);
        image = 0;
    }
};

}  // namespace

void app_review_create(eng::game& g) { g.create<app_review>(0, 0); }
